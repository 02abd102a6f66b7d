// DBF data file (the classic level-III layout): the header, the field descriptors and the field codec.
//
// Header, 32 bytes:
//   off size meaning
//     0    1 version: 0x03 no memo, 0x83 with a DBT memo file (0x8B: memos with a length prefix, read-only)
//     1    3 last update: year - 1900, month, day. A year byte below 80 reads as 2000 + v (some writers
//            stored year % 100), else 1900 + v; we write year - 1900
//     4    4 record count, deleted records included
//     8    2 header length = offset of record 1; records are always found through it
//    10    2 record length = 1 (deletion flag) + sum of the field lengths
//    12   17 reserved: written as zeros, ignored on read
//    29    1 language driver: the code page of the text (language_driver.h); 0 names none
//    30    2 reserved: written as zeros, ignored on read
// Field descriptors, 32 bytes each from offset 32, ended by 0x0D where a descriptor would start (some
// writers add one 0x00 after it):
//     0   11 name, upper case, NUL-padded, at most 10 characters
//    11    1 type C N D L M (F, a later writer's float, reads as N)
//    12    4 in-memory address: written 0, ignored
//    16    1 length
//    17    1 decimals (N); for C the high byte of the length (length = b16 + 256 * b17)
//    18   14 reserved: written as zeros
// Records: record r at header_length + (r - 1) * record_length; byte 0 is ' ' (live) or '*' (deleted),
// the fields follow without separators. One 0x1A follows the last record; the header's count is
// trusted over the file's length, except that a file shorter than its count is read as the whole
// records it holds.
//
// Field values:
//   C  bytes, left-justified, space-padded           blank: spaces
//   N  ASCII right-justified, '.' and exactly dec digits when dec > 0, '-' before the first digit;
//      leading zeros accepted; a value that does not fit is refused     blank: spaces, reads as 0
//   D  YYYYMMDD; 00000000 and invalid dates read as blank                blank: 8 spaces
//   L  T/F written; TtYy read true, anything else false                  blank: space
//   M  DBT block number, ASCII in 10 bytes (right-justified, zero-padded or left-justified accepted)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/db/status.h"
#include "runtime/db/workspace.h"
#include "runtime/value/date.h"
#include "runtime/value/value.h"

namespace qz {

constexpr uint8_t kDbfPlain = 0x03;
constexpr uint8_t kDbfWithMemo = 0x83;
constexpr uint8_t kDbfMemo4 = 0x8B;
constexpr uint8_t kDbfFieldEnd = 0x0D;
constexpr uint8_t kDbfFileEnd = 0x1A;
constexpr char kRecordLive = ' ';
constexpr char kRecordDeleted = '*';
constexpr uint32_t kDbfHeaderSize = 32;
constexpr uint32_t kDbfDescriptorSize = 32;
constexpr int kMaxFieldName = 10;
constexpr int kMaxNumericWidth = 255;  // what the length byte holds; other writers go past 20
constexpr int kMemoFieldWidth = 10;

struct DbfHeader {
  uint8_t version = kDbfPlain;
  std::array<uint8_t, 3> updated{};
  uint32_t count = 0;           // records usable: the header's count, cut to what the file holds
  uint32_t header_count = 0;    // the count as the header states it
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint8_t language_driver = 0;  // byte 29
  std::vector<FieldDesc> fields;
  std::vector<uint32_t> offsets;  // of each field inside the record (the flag byte is offset 0)
  bool has_memo_fields() const;
};

// Reads the 32-byte header and the descriptors from bytes (the first n bytes of a file of file_size
// bytes; n must cover the header length when the file does). Refuses, naming file and fault, what
// cannot be made sense of: a header past the file, descriptors without their end, an unknown type, a
// length that does not suit the type, a record length that disagrees with the fields. A file shorter
// than its count gives an ok status with a notice.
Status parse_dbf_header(const std::string& file, const uint8_t* bytes, std::size_t n, uint64_t file_size,
                        DbfHeader* out);
// Whether a first byte is the version byte of a data file of some writer (this layout's, the
// length-prefixed memo layout's, and the other dialects'): what tells a damaged data file from a
// file that is none.
bool is_data_file_version(uint8_t version);

// Checks a structure for creation: 1-10 character names of letters, digits and '_' starting with a
// letter, no duplicates, known types, lengths within the format (C 1-65535, N 1-255 with dec < width,
// D 8, L 1, M 10) and a record length within 65535. Names are upper-cased in place.
Status check_structure(const std::string& file, std::vector<FieldDesc>& fields);

// The header bytes (32 + 32 n + 1) for fields, with the memo version byte when a field is M.
std::string build_dbf_header(const std::vector<FieldDesc>& fields, uint32_t count,
                             const std::array<uint8_t, 3>& updated, uint8_t language_driver = 0);

// Today as the header stores it.
std::array<uint8_t, 3> today_update_bytes();
// The calendar year an update byte designates.
int update_year(uint8_t stored);

// The value of a field (not M) from its bytes in the record.
Value decode_field(const FieldDesc& f, const char* bytes);
// A number as a field stores it; blank or junk gives 0.
double parse_field_number(const char* bytes, int len);
// A memo field's block number; 0 for none (blank or junk).
uint32_t parse_memo_block(const char* bytes);
// The same, telling junk from none: false when the field holds neither blanks (none, *block 0) nor a
// block number (digits, blank-padded either side or zero-padded).
bool read_memo_pointer(const char* bytes, uint32_t* block);
// The value of a field (not M) as a view (value.h): C views the bytes themselves. decode_field is built
// on it, so the two agree. Written in place and inline: it runs for every field a condition reads, and
// a view returned through memory, read back whole right after its parts were stored, stalls the load.
inline void view_field(const FieldDesc& f, const char* p, ValueView* v) {
  switch (f.type) {
    case 'N':
      v->type = Type::N;
      v->num = parse_field_number(p, f.len);
      if (v->num == 0) v->num = 0;  // no negative zero, as Value::number
      break;
    case 'D':
      v->type = Type::D;
      v->day = parse_dtos(std::string_view(p, 8));
      if (v->day < 0) v->day = 0;  // as Value::date
      break;
    case 'L':
      v->type = Type::L;
      v->log = p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y';
      break;
    default:
      v->type = Type::C;
      v->str = std::string_view(p, static_cast<std::size_t>(f.len));
      break;
  }
}

// Writes v into the field's bytes (not M). A value of another type, or a number that does not fit, is
// refused and the bytes are left as they were. An unset value changes nothing.
Status encode_field(const FieldDesc& f, const Value& v, char* bytes);
// The field's blank bytes.
void blank_field(const FieldDesc& f, char* bytes);
// The field's bytes for its text form, as SDF and conversions between types read it: C as is, N parsed,
// D as YYYYMMDD, L by its first character. Refused when a number does not fit.
Status encode_field_text(const FieldDesc& f, std::string_view text, char* bytes);

}  // namespace qz
