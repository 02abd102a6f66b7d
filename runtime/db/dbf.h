// DBF data file (the classic level-III layout): the header and the field descriptors.
//
// Header, 32 bytes:
//   off size meaning
//     0    1 version: 0x03 no memo, 0x83 with a DBT memo file (0x8B: memos with a length prefix, read-only)
//     1    3 last update: year - 1900, month, day. A year byte below 80 reads as 2000 + v (some writers
//            stored year % 100), else 1900 + v; we write year - 1900
//     4    4 record count, deleted records included
//     8    2 header length = offset of record 1; records are always found through it
//    10    2 record length = 1 (deletion flag) + sum of the field lengths
//    12   16 reserved: written as zeros, ignored on read
//    28    1 table flags (dialect.h): 0x01 a structural index, 0x02 memo fields, 0x04 in a database
//    29    1 language driver: the code page of the text (language_driver.h); 0 names none
//    30    2 reserved: written as zeros, ignored on read
// Field descriptors, 32 bytes each from offset 32, ended by 0x0D where a descriptor would start (some
// writers add one 0x00 after it):
//     0   11 name, upper case, NUL-padded, at most 10 characters (read in any case; the bytes as they
//            stand are kept too, so a rebuild can write another writer's names as it wrote them)
//    11    1 type: a letter of the field-type table (field_type.h; F, a later writer's float, reads as N)
//    12    4 in-memory address: written 0, ignored
//    16    1 length
//    17    1 decimals; for a long character length its high byte (length = b16 + 256 * b17)
//    18    1 Visual FoxPro (0x30-0x32): field flags (field_type.h: kFieldNullable ...); else reserved
//    19   13 reserved: written as zeros (Visual FoxPro: 19-22 the next autoincrement value, 23 its step)
// A descriptor of the hidden system type '0' (_NullFlags) is no field of the file's: its bytes hold
// one bit per field that may be null, in field order, least significant bit first (a varchar or
// varbinary field takes a further bit before its null bit); a set bit is a null value.
// Visual FoxPro files carry 263 bytes after the descriptors' 0x0D (the backlink to a database
// container); the header length counts them, and they are kept byte for byte.
// Records: record r at header_length + (r - 1) * record_length; byte 0 is ' ' (live) or '*' (deleted),
// the fields follow without separators. One 0x1A follows the last record; the header's count is
// trusted over the file's length, except that a file shorter than its count is read as the whole
// records it holds.
// The field values are the field codec's (field_codec.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/dialect.h"
#include "runtime/db/field_codec.h"
#include "runtime/db/field_type.h"
#include "runtime/db/status.h"

namespace qz {

constexpr uint8_t kDbfFieldEnd = 0x0D;
constexpr uint8_t kDbfFileEnd = 0x1A;
constexpr char kRecordLive = ' ';
constexpr char kRecordDeleted = '*';
constexpr uint32_t kDbfHeaderSize = 32;
constexpr uint32_t kDbfDescriptorSize = 32;
constexpr int kMaxFieldName = 10;

// A descriptor's name bytes as a file holds them: NUL-padded, in the case its writer gave them.
using StoredName = std::array<char, kMaxFieldName + 1>;

struct DbfHeader {
  uint8_t version = kDbfPlain;
  std::array<uint8_t, 3> updated{};
  uint32_t count = 0;           // records usable: the header's count, cut to what the file holds
  uint32_t header_count = 0;    // the count as the header states it
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint8_t language_driver = 0;  // byte 29
  std::vector<FieldDesc> fields;  // names upper-cased
  std::vector<StoredName> stored_names;  // each field's name bytes as the file holds them
  std::vector<uint32_t> offsets;  // of each field inside the record (the flag byte is offset 0)
  uint8_t table_flags = 0;        // byte 28
  int null_offset = -1;           // where the null flags stand in the record; -1 none
  int null_length = 0;
  std::string system_descriptor;  // the null flags' descriptor as the file holds it
  // What the file holds that this engine cannot keep exactly ("field 3 (NOTE): varchar"), "" when
  // nothing: such a file is only read.
  std::string unkept;
  bool has_memo_fields() const;
  // A live record of blank fields, each blank as its type blanks it, no value null.
  std::string blank_record() const;
  // Whether field i of a record's bytes holds a null value.
  bool is_null(const char* record, std::size_t i) const {
    const int bit = fields[i].null_bit;
    return bit >= 0 && (static_cast<uint8_t>(record[null_offset + bit / 8]) >> (bit % 8) & 1);
  }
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
// letter, no duplicates, known types (either case), the lengths and decimals their rows allow
// (field_type.h) and a record length within 65535. Names and type letters are upper-cased in place,
// and the decimals of a type without them set to 0.
// Why name cannot name a field ("no name", "name longer than 10", "name must begin with a letter",
// "name holds '-'"), or "" when it can: 1-10 ASCII letters, digits and '_', a letter first.
std::string field_name_fault(std::string_view name);
Status check_structure(const std::string& file, std::vector<FieldDesc>& fields);

// The header bytes (32 + 32 n + 1) for fields, with the memo version byte when a field is a memo.
std::string build_dbf_header(const std::vector<FieldDesc>& fields, uint32_t count,
                             const std::array<uint8_t, 3>& updated, uint8_t language_driver = 0);
// Fields made ready for a new file of dialect d (dialect.h: dialect_for_new gives it): a memo field
// holds its block number in the dialect's width (4 binary bytes or 10 digits); in a Visual FoxPro
// file each field that may be null takes the next bit of the null flags, in any other no field may
// be null (its flags are cleared). Gives the null flags' length in bytes (0: none); they stand after
// the fields, at the end of the record.
int fit_fields_to_dialect(std::vector<FieldDesc>& fields, const FileDialect& d);
// The header of a new file of dialect d for fields fitted so: d's version byte and table flags; in a
// Visual FoxPro file the descriptors' offsets and flags, the null-flags field when a field may be
// null, and the backlink area after the 0x0D (d's when it holds one, else zeros).
std::string build_dbf_header(const std::vector<FieldDesc>& fields, uint32_t count,
                             const std::array<uint8_t, 3>& updated, uint8_t language_driver, const FileDialect& d);
// Puts name as the name bytes of field i (0-based) of header bytes build_dbf_header made.
void put_stored_name(std::string& header, std::size_t i, const StoredName& name);

// Today as the header stores it.
std::array<uint8_t, 3> today_update_bytes();
// The calendar year an update byte designates.
int update_year(uint8_t stored);

}  // namespace qz
