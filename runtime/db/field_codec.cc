#include "runtime/db/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// Too many digits for the exact path of parse_field_number: the library reads them. Apart, so that
// the common path needs no string and no frame for it.
[[gnu::noinline]] double parse_long_number(const char* p, std::size_t n, bool neg) {
  std::string s(p, n);
  double v = std::strtod(s.c_str(), nullptr);
  return neg ? -v : v;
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

Status put_number(const FieldDesc& f, double d, char* p) {
  auto s = format_number_fit(d, f.len, f.dec);
  if (!s || static_cast<int>(s->size()) != f.len)
    return Status::error(ErrorKind::Operation, f.name + ": " + format_number(d, 20, f.dec).substr(0) +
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
  return put_number(f, parse_field_number(text.data(), static_cast<int>(text.size())), p);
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
bool read_number(std::string_view t, double* value, int* decimals) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  const std::size_t digits_from = i;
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
  std::string text(t.substr(digits_from));
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *value = t[0] == '-' && v != 0 ? -v : v;
  return true;
}

}  // namespace

double parse_field_number(const char* p, int len) {
  const char* const end = p + (len > 0 ? len : 0);
  while (p < end && *p == ' ') ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) {
    neg = *p == '-';
    ++p;
    while (p < end && *p == ' ') ++p;
  }
  const char* const start = p;
  uint64_t mant = 0;
  unsigned d = 0;
  for (; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) mant = mant * 10 + d;
  int digits = static_cast<int>(p - start);
  int frac = 0;  // digits after the point
  if (p < end && *p == '.') {
    const char* const first = ++p;
    for (; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) mant = mant * 10 + d;
    frac = static_cast<int>(p - first);
    digits += frac;
  }
  if (digits <= 0) return 0;
  if (digits > 18) return parse_long_number(start, static_cast<std::size_t>(p - start), neg);
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                      1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  double v = static_cast<double>(mant);
  if (frac > 0) v /= kPow10[frac];
  return neg && v != 0 ? -v : v;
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
    case Type::N: return Value::number(v.num, f.len, f.dec);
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
      return put_number(f, v.num(), p);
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
      double v = 0;
      int decimals = 0;
      if (!read_number(t, &v, &decimals)) return Fit::Lost;
      const auto s = format_number_fit(v, to.len, to.dec);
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
