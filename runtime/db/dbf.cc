/*
 * Converts between the leading bytes of a data file and a DbfHeader, touching no file itself:
 * callers hand bytes in and get bytes or a Status back. parse_dbf_header is the reading side and
 * refuses whatever its checks cannot reconcile. For a new file the steps build on each other:
 * check_structure normalises and vets the fields, fit_fields_to_dialect sets memo widths, flags
 * and null bits, and build_dbf_header lays out what it is given without checking it again.
 * put_stored_name may then replace name bytes in the finished header.
 */
#include "runtime/db/dbf.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <set>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// Put together byte by byte, so the result does not depend on the host's byte order or on
// alignment: 0x41 0x01 gives 0x0141, which is 321.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits only. A length above 65535 would be stored cut, hence the two limits at
// the end of check_structure.
void put16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// i counts from 0 but messages count from 1: i = 1 with name AGE gives "field 2 (AGE)".
std::string field_label(int i, const std::string& name) {
  return "field " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")");
}

Status format_error(const std::string& file, const std::string& fault) {
  return Status::error(ErrorKind::FileFormat, file + ": " + fault);
}

// "field 2 (AGE): numeric decimals 3 in width 3".
Status field_fault(const std::string& file, int i, const std::string& name, const std::string& fault) {
  return format_error(file, field_label(i, name) + ": " + fault);
}

}  // namespace

bool DbfHeader::has_memo_fields() const { return std::any_of(fields.begin(), fields.end(), is_memo); }

// The fill with spaces also sets byte 0 to the live mark. The null flags have to be cleared
// afterwards: a space is 0x20, so bit 5 of each flag byte would otherwise read as a null value.
std::string DbfHeader::blank_record() const {
  std::string r(record_length, ' ');
  for (std::size_t i = 0; i < fields.size(); ++i) blank_field(fields[i], r.data() + offsets[i]);
  if (null_offset >= 0) std::memset(r.data() + null_offset, 0, static_cast<std::size_t>(null_length));
  return r;
}

bool is_data_file_version(uint8_t version) {
  // Plain, with memos, with length-prefixed memos; the SQL-table, the three later-dialect and the
  // two older-dialect bytes.
  static constexpr uint8_t kVersions[] = {kDbfPlain, kDbfWithMemo, kDbfMemo4, 0x43, 0x63, 0xCB,
                                          0x30,      0x31,         0x32,      0xF5, 0xFB, kDbfMemo4Other};
  return std::find(std::begin(kVersions), std::end(kVersions), version) != std::end(kVersions);
}

// Fills a local header and moves it to *out only at the end, so a refused file leaves *out as it
// was. A cut record count is no refusal: *out is filled and the status carries a note.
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
  h.table_flags = b[28];
  const bool visual = visual_version(h.version);
  if (h.header_length < kDbfHeaderSize + 1)
    return format_error(file, "header length " + std::to_string(h.header_length) + " is too small");
  if (h.header_length > file_size)
    return format_error(file, "header length " + std::to_string(h.header_length) + " is past the end of the file (" +
                                  std::to_string(file_size) + " bytes)");
  // Past this point b may be read anywhere below header_length, which the loop relies on. The test
  // against the file's size comes first so that a truncated file is reported as such and not as a
  // header read in part.
  if (n < h.header_length) return format_error(file, "header could not be read whole");
  uint32_t pos = kDbfHeaderSize;
  // Starts at 1 for the deletion flag, so the first field stands at offset 1 of the record.
  uint32_t sum = 1;
  std::set<std::string> names;
  while (true) {
    // The end mark is looked for before a whole descriptor is demanded, because what follows it
    // may be shorter than one or, as with a backlink, no descriptor at all. With a header length
    // of 100, descriptors fit at 32 and 64; at 96 only the mark is accepted.
    if (pos < h.header_length && b[pos] == kDbfFieldEnd) break;
    if (pos == h.header_length) break;  // descriptors that fill the header exactly, without their end
    if (pos + kDbfDescriptorSize > h.header_length)
      return format_error(file, "field descriptors run past the header length " + std::to_string(h.header_length) +
                                    " (no 0x0D end)");
    const uint8_t* d = b + pos;
    const int i = static_cast<int>(h.fields.size());
    FieldDesc f;
    // The name stops at its first NUL or after 11 bytes, so a name without padding does not run on
    // into the type byte.
    for (int k = 0; k < 11 && d[k] != 0; ++k) f.name += ascii_upper(static_cast<char>(d[k]));
    f.name.resize(rtrim(f.name).size());
    if (f.name.empty()) return format_error(file, field_label(i, "") + ": no name");
    const FieldType* type = descriptor_field_type(d[11]);
    if (!type) {
      const char t = static_cast<char>(d[11]);
      const std::string shown = std::isprint(static_cast<unsigned char>(t)) ? std::string(1, t) : "0x" + std::to_string(d[11]);
      return field_fault(file, i, f.name, "unknown type '" + shown + "'");
    }
    f.type = type->letter;
    const SizeParts size = size_from_parts(*type, d[16], d[17]);
    f.len = size.len;
    f.dec = size.dec;
    // Only Visual FoxPro gives this byte a meaning. In other files it is reserved, and leftovers
    // there must not turn into flags.
    if (visual) f.flags = d[18];
    if (std::string fault = size_fault(*type, f.len, f.dec); !fault.empty()) return field_fault(file, i, f.name, fault);
    // The null-flags field takes room in the record, so sum moves on, but it enters neither fields
    // nor offsets. Since i is the size of fields, numbers in messages count visible fields only.
    if (type->hidden) {
      if (h.null_offset >= 0) return field_fault(file, i, f.name, "a second null-flags field");
      h.null_offset = static_cast<int>(sum);
      h.null_length = f.len;
      h.system_descriptor.assign(reinterpret_cast<const char*>(d), kDbfDescriptorSize);
      sum += static_cast<uint32_t>(f.len);
      pos += kDbfDescriptorSize;
      continue;
    }
    // Only the first field of this kind is named; parsing goes on and the header still comes out
    // whole.
    if (h.unkept.empty() && (type->varying || (f.flags & kFieldAutoIncrement) == kFieldAutoIncrement))
      h.unkept = field_label(i, f.name) + ": " + std::string(type->varying ? type->noun : "autoincrement");
    if (!names.insert(f.name).second)
      return format_error(file, field_label(i, f.name) + ": name used twice");
    // Taken before sum moves past the field: lengths 10 and 3 give offsets 1 and 11 and a final
    // sum of 14. offsets, fields and stored_names grow together, so one index means the same field
    // in all three.
    h.offsets.push_back(sum);
    sum += static_cast<uint32_t>(f.len);
    h.fields.push_back(f);
    StoredName& stored = h.stored_names.emplace_back();
    std::memcpy(stored.data(), d, stored.size());
    pos += kDbfDescriptorSize;
  }
  // Equality also proves record_length is at least 1, since sum starts there; the division for the
  // record count below depends on it.
  if (sum != h.record_length)
    return format_error(file, "record length " + std::to_string(h.record_length) +
                                  " disagrees with the fields (" + std::to_string(sum) + ")");
  // The null flags' bits, in field order; a field that says it may be null without a bit of its
  // own (no null-flags field, or too short a one) is never null.
  int bit = 0;
  // Bits follow field order. Take three nullable fields, the second a varchar: the first gets bit
  // 0, the varchar skips bit 1 and gets bit 2, the third gets bit 3.
  for (FieldDesc& f : h.fields) {
    if (h.null_offset < 0) break;
    if (field_type(f).varying) ++bit;
    if (!(f.flags & kFieldNullable)) continue;
    // A bit beyond the flag bytes is not assigned, which keeps DbfHeader::is_null from looking
    // outside them.
    if (bit < 8 * h.null_length) f.null_bit = static_cast<int16_t>(bit);
    ++bit;
  }
  const uint64_t room = file_size - h.header_length;
  // Whole records only: 1000 bytes with a header of 97 and records of 14 leave 903 bytes, hence 64
  // records. A header count of 70 is cut to 64, while a count of 60 stands.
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

// Lower case passes here, since case is left to the caller. The test for an empty name must come
// first because name[0] is read later.
std::string field_name_fault(std::string_view name) {
  if (name.empty()) return "no name";
  if (name.size() > kMaxFieldName) return "name longer than 10";
  if (!ascii_alpha(name[0])) return "name must begin with a letter";
  for (char c : name)
    if (!ascii_alnum(c) && c != '_') return "name holds '" + std::string(1, c) + "'";
  return "";
}

// Works in place and stops at the first fault, so after an error the fields up to that point may
// already be rewritten.
Status check_structure(const std::string& file, std::vector<FieldDesc>& fields) {
  std::set<std::string> names;
  uint64_t sum = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FieldDesc& f = fields[i];
    std::string name;
    // Blanks are dropped wherever they stand: "my age" becomes MYAGE, and the duplicate test below
    // then compares it in that form.
    for (char c : f.name)
      if (c != ' ') name += ascii_upper(c);
    f.name = name;
    const int idx = static_cast<int>(i);
    if (std::string fault = field_name_fault(name); !fault.empty())
      return format_error(file, field_label(idx, name) + ": " + fault);
    if (!names.insert(name).second) return format_error(file, field_label(idx, name) + ": name used twice");
    f.type = ascii_upper(f.type);
    const FieldType* type = find_field_type(f.type);
    if (!type) return field_fault(file, idx, name, "unknown type '" + std::string(1, f.type) + "'");
    if (!type->creatable()) return field_fault(file, idx, name, std::string(type->noun) + " fields are only read here");
    // Cleared before the size check, so leftover decimals on a type that has none do not cause a
    // refusal.
    if (type->decimals == Decimals::None) f.dec = 0;
    if (std::string fault = size_fault(*type, f.len, f.dec); !fault.empty()) return field_fault(file, idx, name, fault);
    sum += static_cast<uint64_t>(f.len);
  }
  if (sum > 65535) return format_error(file, "record length " + std::to_string(sum) + " exceeds 65535");
  // Both lengths are stored as 16-bit words. 2046 fields make a header of 65505 bytes and fit;
  // 2047 would need 65537.
  const uint64_t header = kDbfHeaderSize + kDbfDescriptorSize * fields.size() + 1;
  if (header > 65535) return format_error(file, "too many fields (" + std::to_string(fields.size()) + ")");
  return Status();
}

std::string build_dbf_header(const std::vector<FieldDesc>& fields, uint32_t count,
                             const std::array<uint8_t, 3>& updated, uint8_t language_driver) {
  const uint32_t hl = kDbfHeaderSize + kDbfDescriptorSize * static_cast<uint32_t>(fields.size()) + 1;
  // Zero-filled, so name padding, the address bytes and the reserved bytes need no further
  // writing.
  std::string h(hl, '\0');
  bool memo = false;
  uint32_t reclen = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    char* d = h.data() + kDbfHeaderSize + kDbfDescriptorSize * i;
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), kMaxFieldName));
    d[11] = f.type;
    const SizeParts size = size_parts(f);
    d[16] = static_cast<char>(size.len);
    d[17] = static_cast<char>(size.dec);
    memo = memo || is_memo(f);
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

// Must run before the dialect form of build_dbf_header, which counts the flags left here. Flags
// other than nullable and binary are dropped, and null_bit is set anew for each field, so a bit
// carried over from another file does not survive.
int fit_fields_to_dialect(std::vector<FieldDesc>& fields, const FileDialect& d) {
  const bool visual = visual_version(d.version);
  int bits = 0;
  for (FieldDesc& f : fields) {
    if (is_memo(f)) f.len = memo_pointer_width(d.version);
    if (!visual) f.flags = 0;
    f.flags = static_cast<uint8_t>(f.flags & (kFieldNullable | kFieldBinary));
    f.null_bit = (f.flags & kFieldNullable) ? static_cast<int16_t>(bits++) : int16_t{-1};
  }
  // Rounded up to whole bytes: 8 nullable fields need 1 byte, 9 need 2, none need 0.
  return (bits + 7) / 8;
}

std::string build_dbf_header(const std::vector<FieldDesc>& fields, uint32_t count,
                             const std::array<uint8_t, 3>& updated, uint8_t language_driver, const FileDialect& d) {
  if (!visual_version(d.version)) {
    std::string h = build_dbf_header(fields, count, updated, language_driver);
    // 0x03 and 0x83 say only whether memo fields follow; any other byte is d's kind.
    if (d.version != kDbfPlain && d.version != kDbfWithMemo) h[0] = static_cast<char>(d.version);
    h[28] = static_cast<char>(d.table_flags & ~kTableStructuralIndex);
    return h;
  }
  int bits = 0;
  for (const FieldDesc& f : fields) bits += (f.flags & kFieldNullable) ? 1 : 0;
  const uint32_t null_len = static_cast<uint32_t>((bits + 7) / 8);
  // The null flags take a descriptor of their own. Three fields, one of them nullable, give n = 4
  // and a header of 32 + 128 + 1 + 263 = 424 bytes.
  const uint32_t n = static_cast<uint32_t>(fields.size()) + (null_len ? 1 : 0);
  const uint32_t hl = kDbfHeaderSize + kDbfDescriptorSize * n + 1 + kBacklinkSize;
  std::string h(hl, '\0');
  uint32_t reclen = 1;
  auto put = [&](std::size_t i, std::string_view name, char type, int len, int dec, uint8_t flags) {
    char* p = h.data() + kDbfHeaderSize + kDbfDescriptorSize * i;
    std::memcpy(p, name.data(), std::min<std::size_t>(name.size(), kMaxFieldName));
    p[11] = type;
    put32(p + 12, reclen);
    p[16] = static_cast<char>(len);
    p[17] = static_cast<char>(dec);
    p[18] = static_cast<char>(flags);
    reclen += static_cast<uint32_t>(len);
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const SizeParts size = size_parts(fields[i]);
    put(i, fields[i].name, fields[i].type, size.len, size.dec, fields[i].flags);
  }
  if (null_len) put(fields.size(), "_NullFlags", '0', static_cast<int>(null_len), 0, kFieldSystem | kFieldBinary);
  h[0] = static_cast<char>(d.version);
  for (int i = 0; i < 3; ++i) h[1 + i] = static_cast<char>(updated[i]);
  put32(h.data() + 4, count);
  put16(h.data() + 8, hl);
  put16(h.data() + 10, reclen);
  const bool memo = std::any_of(fields.begin(), fields.end(), is_memo);
  // The memo bit follows the fields and not d, whose own bit may come from a file with other
  // fields. The structural index bit is dropped either way.
  h[28] = static_cast<char>(memo ? (d.table_flags | kTableMemo) & ~kTableStructuralIndex
                                 : d.table_flags & ~(kTableStructuralIndex | kTableMemo));
  h[29] = static_cast<char>(language_driver);
  const uint32_t end = kDbfHeaderSize + kDbfDescriptorSize * n;
  h[end] = static_cast<char>(kDbfFieldEnd);
  if (d.backlink.size() == kBacklinkSize) std::memcpy(h.data() + end + 1, d.backlink.data(), kBacklinkSize);
  return h;
}

// Replaces all 11 bytes, padding included, so nothing of a longer earlier name remains. i must be
// below the number of fields the header was built for.
void put_stored_name(std::string& header, std::size_t i, const StoredName& name) {
  std::memcpy(header.data() + kDbfHeaderSize + kDbfDescriptorSize * i, name.data(), name.size());
}

// Local time. tm_year already counts from 1900, so 2025 is stored as 125; tm_mon counts from 0 and
// needs the 1 added.
std::array<uint8_t, 3> today_update_bytes() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<uint8_t>(tm.tm_year), static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_mday)};
}

// Both ways of storing a year meet here: 25 and 125 each give 2025, and 99 gives 1999.
int update_year(uint8_t stored) { return stored < 80 ? 2000 + stored : 1900 + stored; }

}  // namespace qz
