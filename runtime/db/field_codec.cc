#include "runtime/db/field_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

constexpr uint64_t kKeptFrom = 1'000'000'000'000'000;  // 10^15: from here on a value may keep digits
constexpr uint64_t kWholeLimit = uint64_t{1} << 53;      // whole numbers up to here are doubles
constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                             1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// A field's number text as read_field_number reads it: blanks, a sign, blanks, the digits from start
// to stop with frac of them after a point; mant is their value while there are at most 18 of them.
struct NumberText {
  bool neg = false;
  const char* start;
  const char* stop;
  int digits = 0, frac = 0;
  uint64_t mant = 0;
};

[[gnu::always_inline]] inline NumberText scan_number(const char* p, int len) {
  const char* const end = p + (len > 0 ? len : 0);
  NumberText t;
  while (p < end && *p == ' ') ++p;
  if (p < end && (*p == '-' || *p == '+')) {
    t.neg = *p == '-';
    ++p;
    while (p < end && *p == ' ') ++p;
  }
  t.start = p;
  uint64_t mant = 0;
  unsigned d = 0;
  for (; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) mant = mant * 10 + d;
  t.digits = static_cast<int>(p - t.start);
  if (p < end && *p == '.') {
    const char* const first = ++p;
    for (; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) mant = mant * 10 + d;
    t.frac = static_cast<int>(p - first);
    t.digits += t.frac;
  }
  t.stop = p;
  t.mant = mant;
  return t;
}

// The double, and whether the digits are ones to keep.
struct FieldNumber {
  double value;
  bool keeps;
};

// Digits the exact way cannot take, or digits to keep: the library reads them.
FieldNumber library_number(const NumberText& t) {
  const std::string_view digits(t.start, static_cast<std::size_t>(t.stop - t.start));
  std::string s(digits);
  const double v = std::strtod(s.c_str(), nullptr);
  return {t.neg && v != 0 ? -v : v, keeps_digits(digits)};
}

// mant with frac of its digits after a point (at most 18), its sign neg, once the fraction's trailing
// zeros are dropped: below 10^15 one division gives its nearest double and it keeps no digits; a
// whole number is its nearest double and keeps its digits past 2^53; a fraction from 10^15 on keeps
// its digits, and its nearest double is the library's to find (nullopt).
std::optional<FieldNumber> wide_number(uint64_t mant, int frac, bool neg) {
  for (; frac > 0 && mant % 10 == 0; --frac) mant /= 10;
  if (mant >= kKeptFrom && frac > 0) return std::nullopt;
  double v = static_cast<double>(mant);
  if (frac > 0) v /= kPow10[frac];
  return FieldNumber{neg && v != 0 ? -v : v, mant > kWholeLimit};
}

// More than 18 digits: without leading zeros and the fraction's trailing ones (other writers'
// N(24,15) holds 12345.250000000000000) 18 or fewer are read as wide_number reads them, more by the
// library.
FieldNumber many_digits(const NumberText& t) {
  const char* last = t.stop;
  int frac = t.frac;
  for (; frac > 0 && last[-1] == '0'; --frac) --last;
  if (frac > 18) return library_number(t);
  uint64_t mant = 0;
  int significant = 0;
  for (const char* q = t.start; q < last; ++q) {
    if (*q == '.') continue;
    mant = mant * 10 + static_cast<unsigned>(*q - '0');
    significant += mant != 0;
    if (significant > 18) return library_number(t);
  }
  const std::optional<FieldNumber> w = wide_number(mant, frac, t.neg);
  return w ? *w : library_number(t);
}

// read_field_number for a fraction from 10^15 on (mant, frac as it read them) or past 18 digits
// (frac < 0): apart, so that the common path needs no frame, no string and nothing kept across a
// call. The text is read again only where mant and frac do not tell enough.
[[gnu::noinline]] double read_wide_field_number(const char* bytes, int len, std::string_view* kept, uint64_t mant,
                                                int frac) {
  std::optional<FieldNumber> n;
  if (frac >= 0) {
    const char* p = bytes;
    while (p < bytes + len && *p == ' ') ++p;
    n = wide_number(mant, frac, p < bytes + len && *p == '-');
  }
  if (!n) n = frac < 0 ? many_digits(scan_number(bytes, len)) : library_number(scan_number(bytes, len));
  if (n->keeps) *kept = std::string_view(bytes, static_cast<std::size_t>(len));
  return n->value;
}

bool true_letter(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }
bool false_letter(char c) { return c == 'F' || c == 'f' || c == 'N' || c == 'n'; }

// Text into a field's bytes, cut or blank-padded.
void put_text(const FieldDesc& f, std::string_view text, char* p) {
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(f.len));
  if (n > 0) std::memcpy(p, text.data(), n);  // an empty view may have no data at all
  std::memset(p + n, ' ', static_cast<std::size_t>(f.len) - n);
}

Status mismatch(const FieldDesc& f, const Value& v) {
  return Status::error(ErrorKind::TypeMismatch, f.name + ": a " + std::string(1, type_letter(v.type())) +
                                                    " value for a field of type " + std::string(1, f.type));
}

Status put_number(const FieldDesc& f, const Value& v, char* p) {
  auto s = format_number_fit(v, f.len, f.dec);
  if (!s || static_cast<int>(s->size()) != f.len)
    return Status::error(ErrorKind::Operation, f.name + ": " + format_number(v, 20, f.dec) +
                                                   " does not fit N(" + std::to_string(f.len) + "," +
                                                   std::to_string(f.dec) + ")");
  std::memcpy(p, s->data(), s->size());
  return Status();
}

// True when text is a number exactly as put_number would write it in f: the field's width,
// right-justified, a '-' only before a digit other than all zeros, no leading zero before another
// digit, exactly f.dec digits after a point (none without decimals), and few enough digits that the
// value read back prints as the same digits. Text written by this engine (COPY TO ... SDF) is.
bool number_as_written(const FieldDesc& f, std::string_view text) {
  if (static_cast<int>(text.size()) != f.len) return false;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const bool neg = i < text.size() && text[i] == '-';
  if (neg) ++i;
  const std::size_t whole = i;
  bool nonzero = false;
  auto digits = [&] {
    const std::size_t from = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) nonzero = nonzero || text[i] != '0';
    return i - from;
  };
  const std::size_t ints = digits();
  if (ints == 0 || (ints > 1 && text[whole] == '0')) return false;
  std::size_t fracs = 0;
  if (f.dec > 0) {
    if (i == text.size() || text[i] != '.') return false;
    ++i;
    fracs = digits();
    if (fracs != static_cast<std::size_t>(f.dec)) return false;
  }
  return i == text.size() && ints + fracs <= 15 && (!neg || nonzero);
}

Status number_text(const FieldDesc& f, std::string_view text, char* p) {
  if (trim(text).empty()) {
    blank_field(f, p);
    return Status();
  }
  if (number_as_written(f, text)) {  // what reading and writing it again would give
    std::memcpy(p, text.data(), text.size());
    return Status();
  }
  Decimal d = read_decimal(text);
  return put_number(f, Value::number(d.value, f.len, f.dec, std::move(d.digits)), p);
}

void date_text(std::string_view text, char* p) {
  // Eight digits of a date are kept as they are, as reading and writing them again gives them.
  if (field_codec_detail::packed_date(text)) {
    std::memcpy(p, text.data(), 8);
    return;
  }
  std::string s = format_dtos(parse_dtos(text.substr(0, std::min<std::size_t>(8, text.size()))));
  std::memcpy(p, s.data(), 8);
}

constexpr int kFullDateWidth = 10;  // MM/DD/YYYY

// A number's text as its value: the sign (none for zero), the whole digits without leading zeros, the
// fraction without trailing zeros ("-012.50" gives "-12.5", "+0.0" gives "0"). REQUIRES: t is a
// number as read_number reads it, or as format_number_fit writes it.
std::string value_digits(std::string_view t) {
  t = trim(t);
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::string whole, fraction;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.') point = true;
    else (point ? fraction : whole) += t[i];
  }
  whole.erase(0, whole.find_first_not_of('0'));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole = "0";
  std::string out = negative && (whole != "0" || !fraction.empty()) ? "-" + whole : whole;
  return fraction.empty() ? out : out + "." + fraction;
}

// A number as text: an optional sign, digits with at most one point, at least one digit. *decimals is
// the count of digits after the point that are not all zeros at the end.
bool read_number(std::string_view t, Decimal* value, int* decimals) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  int digits = 0, after = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      ++digits;
      if (point) ++after;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // Trailing zeros after the point carry nothing.
  std::size_t end = t.size();
  while (point && after > 0 && t[end - 1] == '0') {
    --end;
    --after;
  }
  *decimals = after;
  *value = read_decimal(t);
  return true;
}

}  // namespace

double read_field_number(const char* bytes, int len, std::string_view* kept) {
  const NumberText t = scan_number(bytes, len);
  if (t.digits <= 0) return 0;
  // Below 10^15 the digits are at most kDoubleDigits long (number.h): one division gives the nearest
  // double, and there are no digits to keep. A whole number of up to 18 digits is its nearest double
  // too, and keeps its digits past 2^53.
  if (t.digits > 18 || t.mant >= kKeptFrom) [[unlikely]] {
    if (t.digits > 18 || t.frac > 0) return read_wide_field_number(bytes, len, kept, t.mant, t.digits > 18 ? -1 : t.frac);
    if (t.mant > kWholeLimit) *kept = std::string_view(bytes, static_cast<std::size_t>(len));
  }
  double v = static_cast<double>(t.mant);
  if (t.frac > 0) v /= kPow10[t.frac];
  return t.neg && v != 0 ? -v : v;
}

bool read_memo_pointer(const char* p, uint32_t* block) {
  *block = 0;
  uint64_t v = 0;
  bool any = false, ended = false;
  for (int i = 0; i < kMemoFieldWidth; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9' && !ended) {
      v = v * 10 + static_cast<uint64_t>(c - '0');
      any = true;
      if (v > 0xFFFFFFFFu) return false;
    } else if (c == ' ' || c == '\0') {
      ended = any;
    } else {
      return false;
    }
  }
  *block = static_cast<uint32_t>(v);
  return true;
}

uint32_t parse_memo_block(const char* p) {
  uint32_t block = 0;
  return read_memo_pointer(p, &block) ? block : 0;
}

void put_memo_pointer(uint32_t block, char* p) {
  std::memset(p, ' ', kMemoFieldWidth);
  if (block == 0) return;
  const std::string digits = std::to_string(block);
  std::memcpy(p + kMemoFieldWidth - digits.size(), digits.data(), digits.size());
}

Value decode_field(const FieldDesc& f, const char* p) {
  ValueView v;
  view_field(f, p, &v);
  switch (v.type) {
    case Type::N: {
      if (v.str.empty()) return Value::number(v.num, f.len, f.dec);
      Decimal d = read_decimal(v.str);
      return Value::number(d.value, f.len, f.dec, std::move(d.digits));
    }
    case Type::D: return Value::date(v.day);
    case Type::L: return Value::logical(v.log);
    default: return Value::text(std::string(v.str));
  }
}

void blank_field(const FieldDesc& f, char* p) {
  std::memset(p, field_type(f).blank, static_cast<std::size_t>(f.len));
}

Value blank_value(const FieldDesc& f) {
  if (is_memo(f)) return Value();
  std::string bytes(static_cast<std::size_t>(f.len), ' ');
  blank_field(f, bytes.data());
  return decode_field(f, bytes.data());
}

Status encode_field(const FieldDesc& f, const Value& v, char* p) {
  if (v.unset()) return Status();
  switch (field_codec(f.type)) {
    case FieldCodec::Text:
      if (!v.is_text()) return mismatch(f, v);
      put_text(f, v.str(), p);
      return Status();
    case FieldCodec::Number:
      if (v.type() != Type::N) return mismatch(f, v);
      return put_number(f, v, p);
    case FieldCodec::Date: {
      if (v.type() != Type::D) return mismatch(f, v);
      std::string s = format_dtos(v.day());
      std::memcpy(p, s.data(), 8);
      return Status();
    }
    case FieldCodec::Logical:
      if (v.type() != Type::L) return mismatch(f, v);
      p[0] = v.log() ? 'T' : 'F';
      return Status();
    case FieldCodec::Memo:
      break;
  }
  return mismatch(f, v);
}

Status encode_field_text(const FieldDesc& f, std::string_view text, char* p) {
  switch (field_codec(f.type)) {
    case FieldCodec::Number:
      return number_text(f, text, p);
    case FieldCodec::Date:
      date_text(text, p);
      return Status();
    case FieldCodec::Logical: {
      const char c = text.empty() ? ' ' : text[0];
      p[0] = true_letter(c) ? 'T' : (c == ' ' ? ' ' : 'F');
      return Status();
    }
    case FieldCodec::Text:
      put_text(f, text, p);
      return Status();
    case FieldCodec::Memo:
      break;
  }
  return Status::error(ErrorKind::TypeMismatch, f.name + ": a memo field takes no text in its record");
}

void append_sdf_text(const FieldDesc& f, const char* p, std::string* line) {
  switch (field_codec(f.type)) {
    case FieldCodec::Memo: return;
    case FieldCodec::Logical: line->push_back(true_letter(p[0]) ? 'T' : 'F'); return;
    case FieldCodec::Text:
    case FieldCodec::Number:
    case FieldCodec::Date: line->append(p, static_cast<std::size_t>(f.len)); return;
  }
}

std::string field_text(const FieldDesc& f, const char* p) {
  switch (field_codec(f.type)) {
    case FieldCodec::Number: return std::string(trim(std::string_view(p, static_cast<std::size_t>(f.len))));
    case FieldCodec::Logical: return std::string(1, true_letter(p[0]) ? 'T' : 'F');
    case FieldCodec::Text:
    case FieldCodec::Date:
    case FieldCodec::Memo: break;
  }
  return std::string(p, static_cast<std::size_t>(f.len));
}

Status copy_field(const FieldDesc& sf, const char* sp, const FieldDesc& df, char* dp) {
  if (sf.type == df.type && sf.len == df.len && sf.dec == df.dec) {
    std::memcpy(dp, sp, static_cast<std::size_t>(df.len));
    return Status();
  }
  if (field_codec(sf.type) == FieldCodec::Number && field_codec(df.type) == FieldCodec::Number)
    return encode_field(df, decode_field(sf, sp), dp);
  return encode_field_text(df, field_text(sf, sp), dp);
}

std::string cell_text(const FieldDesc& f, const Value& v, const DateStyle& dates) {
  switch (field_codec(f.type)) {
    case FieldCodec::Memo: return "memo";
    // One column wide: T or F, where ? writes .T. and .F.
    case FieldCodec::Logical: return v.log() ? "T" : "F";
    case FieldCodec::Text:
    case FieldCodec::Number:
    case FieldCodec::Date: break;
  }
  return display_text(v, dates);
}

Fit conversion_text(const FieldDesc& from, const char* p, const std::string& memo, const FieldDesc& to,
                    std::string* out) {
  out->clear();
  switch (field_codec(from.type)) {
    case FieldCodec::Number:
      out->assign(trim(std::string_view(p, static_cast<std::size_t>(from.len))));
      return Fit::Whole;
    case FieldCodec::Date: {
      const int32_t day = parse_dtos(std::string_view(p, 8));
      if (day <= 0) return Fit::Whole;
      const Ymd d = ymd(day);
      if (field_codec(to.type) == FieldCodec::Text && to.len < kFullDateWidth) {
        // Without its century: read back, MM/DD/YY gives the year of the two-digit window.
        *out = format_mdy(day);
        return expand_year(d.year % 100) != d.year ? Fit::Cut : Fit::Whole;
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.month, d.day, d.year);
      *out = buf;
      return Fit::Whole;
    }
    case FieldCodec::Logical:
      if (true_letter(p[0])) *out = "T";
      else if (false_letter(p[0])) *out = "F";
      return Fit::Whole;
    case FieldCodec::Memo: {
      // A soft line break (0x8D LF) is the memo editor's wrapping; a hard one is the text's own, and
      // lost when more text follows it.
      out->reserve(memo.size());
      std::size_t first_hard = std::string::npos;  // where the first hard line end's blank stands
      for (std::size_t i = 0; i < memo.size(); ++i) {
        const char c = memo[i];
        const bool pair = (c == '\r' || c == '\x8D') && i + 1 < memo.size() && memo[i + 1] == '\n';
        if (pair) continue;
        const bool hard = (c == '\r' || c == '\n') && !(c == '\n' && i > 0 && memo[i - 1] == '\x8D');
        if (hard && first_hard == std::string::npos) first_hard = out->size();
        out->push_back(c == '\r' || c == '\n' ? ' ' : c);
      }
      out->resize(rtrim(*out).size());
      return first_hard != std::string::npos && first_hard < out->size() ? Fit::Cut : Fit::Whole;
    }
    case FieldCodec::Text:
      break;
  }
  out->assign(rtrim(std::string_view(p, static_cast<std::size_t>(from.len))));
  return Fit::Whole;
}

Fit store_converted(const FieldDesc& to, std::string_view text, char* p) {
  blank_field(to, p);
  switch (field_codec(to.type)) {
    case FieldCodec::Number: {
      const std::string_view t = trim(text);
      if (t.empty()) return Fit::Whole;
      Decimal v;
      int decimals = 0;
      if (!read_number(t, &v, &decimals)) return Fit::Lost;
      const auto s = format_number_fit(Value::number(v.value, to.len, to.dec, std::move(v.digits)), to.len, to.dec);
      if (!s || static_cast<int>(s->size()) != to.len) return Fit::Lost;
      std::memcpy(p, s->data(), s->size());
      // Rounded to the field's decimals, or digits past what the value holds (a long number).
      return decimals > to.dec || value_digits(*s) != value_digits(t) ? Fit::Cut : Fit::Whole;
    }
    case FieldCodec::Date: {
      const std::string_view t = trim(text);
      if (t.empty()) return Fit::Whole;
      int32_t day = 0;
      const bool packed = t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (packed) {
        day = parse_dtos(t);
      } else if (auto d = parse_mdy(t)) {
        day = *d;
      }
      if (day <= 0) return Fit::Lost;
      std::memcpy(p, format_dtos(day).data(), 8);
      return Fit::Whole;
    }
    case FieldCodec::Logical: {
      const std::string_view t = trim(text);
      if (t.empty()) return Fit::Whole;
      if (true_letter(t[0])) p[0] = 'T';
      else if (false_letter(t[0])) p[0] = 'F';
      else return Fit::Lost;
      return Fit::Whole;
    }
    case FieldCodec::Text: {
      const std::size_t n = std::min(text.size(), static_cast<std::size_t>(to.len));
      std::memcpy(p, text.data(), n);
      return text.size() > n ? Fit::Cut : Fit::Whole;
    }
    case FieldCodec::Memo:
      break;  // its text goes to the memo file: the caller writes it
  }
  return Fit::Lost;
}

Fit store_delimited_text(const FieldDesc& f, std::string_view text, char* p) {
  const std::string_view t = trim(text);
  switch (field_codec(f.type)) {
    case FieldCodec::Number: {
      // A number of the field's decimals or fewer, as the field writes it once its fraction is
      // filled with zeros and it is right-justified: stored as those bytes.
      const std::size_t point = t.find('.');
      const std::size_t fraction = point == std::string_view::npos ? 0 : t.size() - point - 1;
      const std::size_t fill = static_cast<std::size_t>(f.dec) - std::min<std::size_t>(fraction, f.dec);
      const std::size_t width = t.size() + fill + (f.dec > 0 && point == std::string_view::npos ? 1 : 0);
      if (!t.empty() && fraction <= static_cast<std::size_t>(f.dec) && width <= static_cast<std::size_t>(f.len)) {
        char padded[kLengthByteMax + 1];
        const std::size_t lead = static_cast<std::size_t>(f.len) - width;
        std::memset(padded, ' ', lead);
        std::memcpy(padded + lead, t.data(), t.size());
        std::size_t at = lead + t.size();
        if (f.dec > 0 && point == std::string_view::npos) padded[at++] = '.';
        std::memset(padded + at, '0', fill);
        const std::string_view written(padded, static_cast<std::size_t>(f.len));
        if (number_as_written(f, written)) {
          std::memcpy(p, padded, written.size());
          return Fit::Whole;
        }
      }
      break;
    }
    case FieldCodec::Date:
      // YYYY-MM-DD, as the rebuild stores YYYYMMDD.
      if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
        const char packed[8] = {t[0], t[1], t[2], t[3], t[5], t[6], t[8], t[9]};
        if (!field_codec_detail::packed_date(std::string_view(packed, 8))) return store_converted(f, t, p);
        std::memcpy(p, packed, 8);
        return Fit::Whole;
      }
      break;
    case FieldCodec::Text:
    case FieldCodec::Logical:
    case FieldCodec::Memo:
      break;
  }
  return store_converted(f, text, p);
}

}  // namespace qz
