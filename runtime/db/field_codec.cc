#include "runtime/db/field_codec.h"

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <climits>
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

void put_le(uint64_t v, int n, char* p) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr int kCurrencyDecimals = 4;
constexpr int kDoubleDecimals = 4;
constexpr int kIntegerText = 11, kDoubleText = 20, kDateTimeText = 14;

// A number stored in a binary field: rounded to a whole number (integer) or to ten-thousandths
// (currency) as the decimal digits round it, refused when it falls outside the field's range.
Status put_binary_number(const FieldDesc& f, const Value& v, char* p) {
  const FieldCodec codec = field_codec(f.type);
  if (codec == FieldCodec::Double) {
    const double d = v.num();
    std::memcpy(p, &d, 8);
    return Status();
  }
  const int dec = codec == FieldCodec::Currency ? kCurrencyDecimals : 0;
  const std::optional<std::string> s = format_number_fit(v, 40, dec);
  long long n = 0;
  bool fits = s.has_value();
  if (fits) {
    std::string digits;
    for (char c : *s)
      if (c != ' ' && c != '.') digits += c;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    fits = r.ec == std::errc() && r.ptr == digits.data() + digits.size();
  }
  if (codec == FieldCodec::Integer) fits = fits && n >= INT32_MIN && n <= INT32_MAX;
  if (!fits)
    return Status::error(ErrorKind::Operation, f.name + ": " + format_number(v, 20, dec) + " does not fit " +
                                                   std::string(1, f.type) + "(" + std::to_string(f.len) + ")");
  put_le(static_cast<uint64_t>(n), f.len, p);
  return Status();
}

void put_datetime(int32_t day, int32_t ms, char* p) {
  put_le(static_cast<uint32_t>(day), 4, p);
  put_le(static_cast<uint32_t>(day > 0 ? ms : 0), 4, p + 4);
}

// A date and time as SDF text: YYYYMMDDHHMMSS, blanks for the blank one.
std::string datetime_text(const ValueView& v) {
  if (v.day <= 0) return std::string(kDateTimeText, ' ');
  const int32_t s = v.ms / 1000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", s / 3600, s / 60 % 60, s % 60);
  return format_dtos(v.day) + buf;
}

// SDF text of a date and time back: YYYYMMDD, optionally HHMMSS; blank or junk gives the blank one.
void datetime_from_text(std::string_view text, char* p) {
  const int32_t day = parse_dtos(text);
  int32_t ms = 0;
  if (day > 0 && text.size() >= kDateTimeText) {
    int v[3] = {0, 0, 0};
    bool digits = true;
    for (int k = 0; k < 6; ++k) {
      const char c = text[8 + static_cast<std::size_t>(k)];
      digits = digits && c >= '0' && c <= '9';
      if (digits) v[k / 2] = v[k / 2] * 10 + (c - '0');
    }
    if (digits && v[0] < 24 && v[1] < 60 && v[2] < 60) ms = ((v[0] * 60 + v[1]) * 60 + v[2]) * 1000;
  }
  put_datetime(day, ms, p);
}
// YYYYMMDDHHMMSS, or YYYY-MM-DD HH:MM:SS (a 'T' between them accepted): the delimited forms of a
// date and time; nullopt for any other text or an impossible date or time.
std::optional<DateTime> iso_datetime(std::string_view t) {
  std::string packed;
  if (t.size() == 19 && t[4] == '-' && t[7] == '-' && (t[10] == ' ' || t[10] == 'T') && t[13] == ':' && t[16] == ':')
    packed = std::string(t.substr(0, 4)) + std::string(t.substr(5, 2)) + std::string(t.substr(8, 2)) +
             std::string(t.substr(11, 2)) + std::string(t.substr(14, 2)) + std::string(t.substr(17, 2));
  else if (t.size() == kDateTimeText)
    packed = std::string(t);
  else
    return std::nullopt;
  if (!std::all_of(packed.begin(), packed.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const int32_t day = parse_dtos(std::string_view(packed).substr(0, 8));
  const int h = std::stoi(packed.substr(8, 2)), m = std::stoi(packed.substr(10, 2)), sec = std::stoi(packed.substr(12, 2));
  if (day <= 0 || h > 23 || m > 59 || sec > 59) return std::nullopt;
  return DateTime{day, ((h * 60 + m) * 60 + sec) * 1000};
}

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

bool read_memo_pointer(const FieldDesc& f, const char* p, uint32_t* block) {
  *block = 0;
  if (f.len == kBinaryPointer) {
    *block = codec_detail::get32(p);
    return true;
  }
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

uint32_t parse_memo_block(const FieldDesc& f, const char* p) {
  uint32_t block = 0;
  return read_memo_pointer(f, p, &block) ? block : 0;
}

void put_memo_pointer(const FieldDesc& f, uint32_t block, char* p) {
  if (f.len == kBinaryPointer) {
    put_le(block, 4, p);
    return;
  }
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
      if (field_codec(f.type) != FieldCodec::Number) return Value::number(v.num, browse_width(f, {}), number_decimals(f));
      if (v.str.empty()) return Value::number(v.num, f.len, f.dec);
      Decimal d = read_decimal(v.str);
      return Value::number(d.value, f.len, f.dec, std::move(d.digits));
    }
    case Type::D: return Value::date(v.day);
    case Type::T: return Value::datetime(v.day, v.ms);
    case Type::L: return Value::logical(v.log);
    default: return Value::text(std::string(v.str));
  }
}

void blank_field(const FieldDesc& f, char* p) {
  if (is_memo(f)) put_memo_pointer(f, 0, p);
  else std::memset(p, field_type(f).blank, static_cast<std::size_t>(f.len));
}

int number_decimals(const FieldDesc& f) {
  switch (field_codec(f.type)) {
    case FieldCodec::Currency: return kCurrencyDecimals;
    case FieldCodec::Integer: return 0;
    case FieldCodec::Number: return f.dec;
    // A double without decimals of its own shows four, as currency does: every value of the field
    // alike, so that its index keys have one shape.
    case FieldCodec::Double: return f.dec > 0 ? f.dec : kDoubleDecimals;
    case FieldCodec::Text:
    case FieldCodec::Date:
    case FieldCodec::Logical:
    case FieldCodec::Memo:
    case FieldCodec::DateTime: break;
  }
  return 0;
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
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency:
      if (v.type() != Type::N) return mismatch(f, v);
      return put_binary_number(f, v, p);
    case FieldCodec::DateTime:
      if (v.type() != Type::T && v.type() != Type::D) return mismatch(f, v);
      put_datetime(v.day(), v.ms(), p);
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
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency: {
      if (trim(text).empty()) {
        blank_field(f, p);
        return Status();
      }
      Decimal d = read_decimal(text);
      return put_binary_number(f, Value::number(d.value, sdf_width(f), number_decimals(f), std::move(d.digits)), p);
    }
    case FieldCodec::DateTime:
      datetime_from_text(text, p);
      return Status();
    case FieldCodec::Memo:
      break;
  }
  return Status::error(ErrorKind::TypeMismatch, f.name + ": a memo field takes no text in its record");
}

int sdf_width(const FieldDesc& f) {
  switch (field_codec(f.type)) {
    case FieldCodec::Integer: return kIntegerText;
    case FieldCodec::Double:
    case FieldCodec::Currency: return kDoubleText;
    case FieldCodec::DateTime: return kDateTimeText;
    case FieldCodec::Text:
    case FieldCodec::Number:
    case FieldCodec::Date:
    case FieldCodec::Logical:
    case FieldCodec::Memo: break;
  }
  return f.len;
}

void append_sdf_text(const FieldDesc& f, const char* p, std::string* line) {
  switch (field_codec(f.type)) {
    case FieldCodec::Memo: return;
    case FieldCodec::Logical: line->push_back(true_letter(p[0]) ? 'T' : 'F'); return;
    case FieldCodec::Text:
    case FieldCodec::Number:
    case FieldCodec::Date: line->append(p, static_cast<std::size_t>(f.len)); return;
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency: {
      const Value v = decode_field(f, p);
      if (field_codec(f.type) == FieldCodec::Double) {
        // The shortest text that reads back as the double, right-justified, when it fits.
        char buf[kBinaryTextRoom];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.num(), std::chars_format::fixed);
        const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
        if (r.ec == std::errc() && n <= static_cast<std::size_t>(kDoubleText)) {
          line->append(static_cast<std::size_t>(kDoubleText) - n, ' ');
          line->append(buf, n);
          return;
        }
      }
      line->append(format_number(v, sdf_width(f), std::min(number_decimals(f), kDoubleText - 2)));
      return;
    }
    case FieldCodec::DateTime: {
      ValueView v;
      view_field(f, p, &v);
      line->append(datetime_text(v));
      return;
    }
  }
}

std::string field_text(const FieldDesc& f, const char* p) {
  switch (field_codec(f.type)) {
    case FieldCodec::Number: return std::string(trim(std::string_view(p, static_cast<std::size_t>(f.len))));
    case FieldCodec::Logical: return std::string(1, true_letter(p[0]) ? 'T' : 'F');
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency:
    case FieldCodec::DateTime: {
      std::string line;
      append_sdf_text(f, p, &line);
      return std::string(trim(line));
    }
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
  const Type sv = field_type(sf).value, dv = field_type(df).value;
  if ((sv == Type::N && dv == Type::N) || (sv == Type::T && dv == Type::T) || (sv == Type::D && dv == Type::T))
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
    case FieldCodec::Date:
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency:
    case FieldCodec::DateTime: break;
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
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency: {
      const Value v = decode_field(from, p);
      if (v.num() == 0) return Fit::Whole;  // blank
      *out = std::string(trim(format_number(v, 40, number_decimals(from))));
      return Fit::Whole;
    }
    case FieldCodec::DateTime: {
      ValueView v;
      view_field(from, p, &v);
      if (v.day <= 0) return Fit::Whole;
      *out = format_datetime(v.day, v.ms, DateStyle{true, DateStyle::kDefaultEpoch});
      // A date keeps the day alone: the time is lost unless it is midnight.
      if (field_codec(to.type) == FieldCodec::Date) {
        out->resize(kFullDateWidth);
        return v.ms / 1000 ? Fit::Cut : Fit::Whole;
      }
      return Fit::Whole;
    }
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
      } else if (auto dt = parse_datetime(t)) {
        day = dt->day;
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
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency: {
      const std::string_view t = trim(text);
      if (t.empty()) return Fit::Whole;
      Decimal v;
      int decimals = 0;
      if (!read_number(t, &v, &decimals)) return Fit::Lost;
      const int keep = number_decimals(to);
      if (!put_binary_number(to, Value::number(v.value, 40, keep, std::move(v.digits)), p).ok()) {
        blank_field(to, p);
        return Fit::Lost;
      }
      return field_codec(to.type) != FieldCodec::Double && decimals > keep ? Fit::Cut : Fit::Whole;
    }
    case FieldCodec::DateTime: {
      const std::string_view t = trim(text);
      if (t.empty()) return Fit::Whole;
      const bool packed = t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      const std::optional<DateTime> d =
          packed ? std::optional<DateTime>(DateTime{parse_dtos(t), 0}) : parse_datetime(t);
      if (!d || d->day <= 0) return Fit::Lost;
      put_datetime(d->day, d->ms, p);
      return Fit::Whole;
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
    case FieldCodec::DateTime:
      if (const std::optional<DateTime> d = iso_datetime(t)) {
        put_datetime(d->day, d->ms, p);
        return Fit::Whole;
      }
      break;
    case FieldCodec::Text:
    case FieldCodec::Logical:
    case FieldCodec::Memo:
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency:
      break;
  }
  return store_converted(f, text, p);
}

std::size_t put_binary_delimited_text(const FieldDesc& f, const char* p, DelimitedForm form, char* out) {
  ValueView v;
  view_field(f, p, &v);
  std::string s;
  switch (field_codec(f.type)) {
    case FieldCodec::Integer:
    case FieldCodec::Currency:
      s = trim(format_number(v.num, 40, number_decimals(f)));
      break;
    case FieldCodec::Double: {
      char buf[kBinaryTextRoom];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.num);
      s.assign(buf, r.ptr);
      break;
    }
    case FieldCodec::DateTime:
      s = datetime_text(v);
      if (v.day <= 0) return 0;
      if (form == DelimitedForm::Csv)
        s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) + ":" +
            s.substr(10, 2) + ":" + s.substr(12, 2);
      break;
    case FieldCodec::Text:
    case FieldCodec::Number:
    case FieldCodec::Date:
    case FieldCodec::Logical:
    case FieldCodec::Memo: return 0;
  }
  const std::size_t n = std::min(s.size(), kBinaryTextRoom);
  std::memcpy(out, s.data(), n);
  return n;
}

}  // namespace qz
