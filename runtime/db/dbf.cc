#include "runtime/db/dbf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string field_label(int i, const std::string& name) {
  return "field " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")");
}

Status format_error(const std::string& file, const std::string& fault) {
  return Status::error(ErrorKind::FileFormat, file + ": " + fault);
}

// Checks one field's type and length; the decoded length is in f.len.
std::string length_fault(const FieldDesc& f) {
  switch (f.type) {
    case 'C':
      if (f.len < 1) return "character length 0";
      return "";
    case 'N':
      if (f.len < 1 || f.len > kMaxNumericWidth) return "numeric width " + std::to_string(f.len);
      if (f.dec < 0 || (f.dec > 0 && f.dec >= f.len))
        return "numeric decimals " + std::to_string(f.dec) + " in width " + std::to_string(f.len);
      return "";
    case 'D':
      return f.len == 8 ? "" : "date length " + std::to_string(f.len);
    case 'L':
      return f.len == 1 ? "" : "logical length " + std::to_string(f.len);
    case 'M':
      return f.len == kMemoFieldWidth ? "" : "memo length " + std::to_string(f.len);
    default:
      return "unknown type";
  }
}

}  // namespace

bool DbfHeader::has_memo_fields() const {
  for (const FieldDesc& f : fields)
    if (f.type == 'M') return true;
  return false;
}

bool is_data_file_version(uint8_t version) {
  // Plain, with memos, with length-prefixed memos; the SQL-table, the three later-dialect and the
  // two older-dialect bytes.
  static constexpr uint8_t kVersions[] = {kDbfPlain, kDbfWithMemo, kDbfMemo4, 0x43, 0x63, 0xCB,
                                          0x30,      0x31,         0x32,      0xF5, 0xFB};
  return std::find(std::begin(kVersions), std::end(kVersions), version) != std::end(kVersions);
}

Status parse_dbf_header(const std::string& file, const uint8_t* b, std::size_t n, uint64_t file_size,
                        DbfHeader* out) {
  if (file_size < kDbfHeaderSize || n < kDbfHeaderSize)
    return format_error(file, "file of " + std::to_string(file_size) + " bytes is shorter than a header");
  DbfHeader h;
  h.version = b[0];
  h.updated = {b[1], b[2], b[3]};
  h.header_count = get32(b + 4);
  h.header_length = get16(b + 8);
  h.record_length = get16(b + 10);
  h.language_driver = b[29];
  if (h.header_length < kDbfHeaderSize + 1)
    return format_error(file, "header length " + std::to_string(h.header_length) + " is too small");
  if (h.header_length > file_size)
    return format_error(file, "header length " + std::to_string(h.header_length) + " is past the end of the file (" +
                                  std::to_string(file_size) + " bytes)");
  if (n < h.header_length) return format_error(file, "header could not be read whole");
  uint32_t pos = kDbfHeaderSize;
  uint32_t sum = 1;
  std::set<std::string> names;
  while (true) {
    if (pos < h.header_length && b[pos] == kDbfFieldEnd) break;
    if (pos == h.header_length) break;  // descriptors that fill the header exactly, without their end
    if (pos + kDbfDescriptorSize > h.header_length)
      return format_error(file, "field descriptors run past the header length " + std::to_string(h.header_length) +
                                    " (no 0x0D end)");
    const uint8_t* d = b + pos;
    const int i = static_cast<int>(h.fields.size());
    FieldDesc f;
    for (int k = 0; k < 11 && d[k] != 0; ++k) f.name += ascii_upper(static_cast<char>(d[k]));
    f.name.resize(rtrim(f.name).size());
    if (f.name.empty()) return format_error(file, field_label(i, "") + ": no name");
    f.type = ascii_upper(static_cast<char>(d[11]));
    if (f.type == 'F') f.type = 'N';
    if (f.type == 'C') {
      f.len = d[16] + 256 * d[17];
      f.dec = 0;
    } else {
      f.len = d[16];
      f.dec = f.type == 'N' ? d[17] : 0;
    }
    if (std::string fault = length_fault(f); !fault.empty()) {
      if (fault == "unknown type") {
        char t = static_cast<char>(d[11]);
        std::string shown = std::isprint(static_cast<unsigned char>(t)) ? std::string(1, t)
                                                                        : "0x" + std::to_string(d[11]);
        return format_error(file, field_label(i, f.name) + ": unknown type '" + shown + "'");
      }
      return format_error(file, field_label(i, f.name) + ": " + fault);
    }
    if (!names.insert(f.name).second)
      return format_error(file, field_label(i, f.name) + ": name used twice");
    h.offsets.push_back(sum);
    sum += static_cast<uint32_t>(f.len);
    h.fields.push_back(f);
    pos += kDbfDescriptorSize;
  }
  if (sum != h.record_length)
    return format_error(file, "record length " + std::to_string(h.record_length) +
                                  " disagrees with the fields (" + std::to_string(sum) + ")");
  const uint64_t room = file_size - h.header_length;
  const uint64_t present = room / h.record_length;
  h.count = h.header_count;
  Status st;
  if (present < h.header_count) {
    h.count = static_cast<uint32_t>(present);
    st = Status::note(file + ": the header counts " + std::to_string(h.header_count) +
                      " records, the file holds " + std::to_string(present));
  }
  *out = std::move(h);
  return st;
}

Status check_structure(const std::string& file, std::vector<FieldDesc>& fields) {
  std::set<std::string> names;
  uint64_t sum = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FieldDesc& f = fields[i];
    std::string name;
    for (char c : f.name)
      if (c != ' ') name += ascii_upper(c);
    f.name = name;
    const int idx = static_cast<int>(i);
    if (name.empty()) return format_error(file, field_label(idx, "") + ": no name");
    if (name.size() > kMaxFieldName) return format_error(file, field_label(idx, name) + ": name longer than 10");
    if (!std::isalpha(static_cast<unsigned char>(name[0])))
      return format_error(file, field_label(idx, name) + ": name must begin with a letter");
    for (char c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
        return format_error(file, field_label(idx, name) + ": name holds '" + std::string(1, c) + "'");
    if (!names.insert(name).second) return format_error(file, field_label(idx, name) + ": name used twice");
    f.type = ascii_upper(f.type);
    if (f.type != 'N') f.dec = 0;
    if (f.type == 'C' && f.len > 65535) return format_error(file, field_label(idx, name) + ": character length " + std::to_string(f.len));
    if (std::string fault = length_fault(f); !fault.empty())
      return format_error(file, field_label(idx, name) + ": " +
                                    (fault == "unknown type" ? "unknown type '" + std::string(1, f.type) + "'" : fault));
    sum += static_cast<uint64_t>(f.len);
  }
  if (sum > 65535) return format_error(file, "record length " + std::to_string(sum) + " exceeds 65535");
  const uint64_t header = kDbfHeaderSize + kDbfDescriptorSize * fields.size() + 1;
  if (header > 65535) return format_error(file, "too many fields (" + std::to_string(fields.size()) + ")");
  return Status();
}

std::string build_dbf_header(const std::vector<FieldDesc>& fields, uint32_t count,
                             const std::array<uint8_t, 3>& updated, uint8_t language_driver) {
  const uint32_t hl = kDbfHeaderSize + kDbfDescriptorSize * static_cast<uint32_t>(fields.size()) + 1;
  std::string h(hl, '\0');
  bool memo = false;
  uint32_t reclen = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    char* d = h.data() + kDbfHeaderSize + kDbfDescriptorSize * i;
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), kMaxFieldName));
    d[11] = f.type;
    if (f.type == 'C') {
      d[16] = static_cast<char>(f.len & 0xFF);
      if (f.len > 255) d[17] = static_cast<char>((f.len >> 8) & 0xFF);
    } else {
      d[16] = static_cast<char>(f.len);
      d[17] = static_cast<char>(f.type == 'N' ? f.dec : 0);
    }
    if (f.type == 'M') memo = true;
    reclen += static_cast<uint32_t>(f.len);
  }
  h[0] = static_cast<char>(memo ? kDbfWithMemo : kDbfPlain);
  for (int i = 0; i < 3; ++i) h[1 + i] = static_cast<char>(updated[i]);
  put32(h.data() + 4, count);
  put16(h.data() + 8, hl);
  put16(h.data() + 10, reclen);
  h[29] = static_cast<char>(language_driver);
  h[hl - 1] = static_cast<char>(kDbfFieldEnd);
  return h;
}

std::array<uint8_t, 3> today_update_bytes() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<uint8_t>(tm.tm_year), static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_mday)};
}

int update_year(uint8_t stored) { return stored < 80 ? 2000 + stored : 1900 + stored; }

namespace {

// Too many digits for the exact path of parse_field_number: the library reads them. Apart, so that
// the common path needs no string and no frame for it.
[[gnu::noinline]] double parse_long_number(const char* p, std::size_t n, bool neg) {
  std::string s(p, n);
  double v = std::strtod(s.c_str(), nullptr);
  return neg ? -v : v;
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

void blank_field(const FieldDesc& f, char* p) { std::memset(p, ' ', static_cast<std::size_t>(f.len)); }

namespace {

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

}  // namespace

Status encode_field(const FieldDesc& f, const Value& v, char* p) {
  if (v.unset()) return Status();
  switch (f.type) {
    case 'C': {
      if (!v.is_text()) return mismatch(f, v);
      const std::string& s = v.str();
      const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(f.len));
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', static_cast<std::size_t>(f.len) - n);
      return Status();
    }
    case 'N':
      if (v.type() != Type::N) return mismatch(f, v);
      return put_number(f, v.num(), p);
    case 'D': {
      if (v.type() != Type::D) return mismatch(f, v);
      std::string s = format_dtos(v.day());
      std::memcpy(p, s.data(), 8);
      return Status();
    }
    case 'L':
      if (v.type() != Type::L) return mismatch(f, v);
      p[0] = v.log() ? 'T' : 'F';
      return Status();
    default:
      return mismatch(f, v);
  }
}

namespace {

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

}  // namespace

Status encode_field_text(const FieldDesc& f, std::string_view text, char* p) {
  switch (f.type) {
    case 'N': {
      std::size_t b = 0;
      while (b < text.size() && text[b] == ' ') ++b;
      if (b == text.size()) {
        blank_field(f, p);
        return Status();
      }
      if (number_as_written(f, text)) {  // what reading and writing it again would give
        std::memcpy(p, text.data(), text.size());
        return Status();
      }
      return put_number(f, parse_field_number(text.data(), static_cast<int>(text.size())), p);
    }
    case 'D': {
      // Eight digits of a date are kept as they are, as reading and writing them again gives them.
      int v = 0, k = 0;
      for (; k < 8 && k < static_cast<int>(text.size()) && text[k] >= '0' && text[k] <= '9'; ++k) v = v * 10 + (text[k] - '0');
      if (k == 8) {
        const int y = v / 10000, m = v / 100 % 100, d = v % 100;
        if (valid_ymd(y, m, d) && day_number(y, m, d) > 0) {
          std::memcpy(p, text.data(), 8);
          return Status();
        }
      }
      std::string s = format_dtos(parse_dtos(text.substr(0, std::min<std::size_t>(8, text.size()))));
      std::memcpy(p, s.data(), 8);
      return Status();
    }
    case 'L': {
      char c = text.empty() ? ' ' : text[0];
      p[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : (c == ' ' ? ' ' : 'F');
      return Status();
    }
    default: {
      const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(f.len));
      std::memcpy(p, text.data(), n);
      std::memset(p + n, ' ', static_cast<std::size_t>(f.len) - n);
      return Status();
    }
  }
}

}  // namespace qz
