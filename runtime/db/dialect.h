// Dialects: the kinds of data file other writers make beside the level-III one this engine has always
// written, as one value that an open reads and a rebuild, a copy or a new file made from a structure
// carries, so that what is made from a file is of its writer's kind.
//
//   version     kind           memo file  memo pointer  after the descriptors' 0x0D
//   0x03        level III      none       -             -
//   0x83        level III      .DBT       10 digits     -
//   0x84, 0x8B  dBASE IV memos .DBT       10 digits     -
//   0xF5        FoxPro 2       .FPT       10 digits     -
//   0x30-0x32   Visual FoxPro  .FPT       4 binary      263-byte backlink (kept byte for byte)
// Other data-file bytes (0x43, 0x63, 0xCB, 0xFB) read as level III.
//
// The memo layout is the memo file's own (dbt.h: recognise_memo), not the version byte's: writers
// disagree (a 0x84 file with dBASE IV memos, a 0x83 one with level-III memos). The version byte only
// says which companion file to look for and how a memo field holds its block number.
//
// Header byte 28 (table flags): 0x01 a structural index (.MDX beside a dBASE IV file, .CDX beside a
// FoxPro one) that another program keeps in step with every change; 0x02 memo fields (Visual FoxPro);
// 0x04 the table belongs to a database container.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

constexpr uint8_t kDbfPlain = 0x03;
constexpr uint8_t kDbfWithMemo = 0x83;
constexpr uint8_t kDbfMemo4 = 0x8B;
constexpr uint8_t kDbfMemo4Other = 0x84;  // dBASE IV memos under another writer's byte
constexpr uint8_t kDbfFox2 = 0xF5;
constexpr uint8_t kDbfVisual = 0x30;
constexpr uint8_t kDbfVisualCounter = 0x31;  // with autoincrement fields
constexpr uint8_t kDbfVisualVar = 0x32;      // with varchar or varbinary fields

constexpr uint8_t kTableStructuralIndex = 0x01;
constexpr uint8_t kTableMemo = 0x02;
constexpr uint8_t kTableDatabase = 0x04;
constexpr uint32_t kBacklinkSize = 263;

enum class MemoLayout : uint8_t {
  kDbt3,     // .DBT: 512-byte blocks, a memo ended by 0x1A 0x1A
  kDbt4,     // .DBT: block size in the header, a memo FF FF 08 00 and its length first
  kFpt,      // .FPT: block size in the header, a memo its type and length first (big-endian)
  kUnknown,  // a memo file none of these describes: read as empty, never written
};

// How a memo file lays out its memos: its layout and block size.
struct MemoFormat {
  MemoLayout layout = MemoLayout::kDbt3;
  uint32_t block_size = 512;
  bool operator==(const MemoFormat&) const = default;
};

struct FileDialect {
  uint8_t version = kDbfPlain;  // byte 0 as the file holds it
  MemoFormat memo;              // its memo file's, as recognised; of a new memo file, for writing
  uint8_t table_flags = 0;      // byte 28
  std::string backlink;         // Visual FoxPro: the bytes after the descriptors' end, kept as read
};

constexpr bool visual_version(uint8_t v) { return v >= kDbfVisual && v <= kDbfVisualVar; }
constexpr bool fox_version(uint8_t v) { return visual_version(v) || v == kDbfFox2; }
constexpr bool dbase4_memo_version(uint8_t v) { return v == kDbfMemo4 || v == kDbfMemo4Other; }
// The memo file beside a data file of this version: ".FPT" or ".DBT".
constexpr std::string_view memo_extension(uint8_t v) { return fox_version(v) ? ".FPT" : ".DBT"; }
// The structural index another program keeps beside a data file of this version: ".CDX" or ".MDX".
constexpr std::string_view structural_index_extension(uint8_t v) { return fox_version(v) ? ".CDX" : ".MDX"; }
// The bytes of a memo field's block number: 4 binary (little-endian) in Visual FoxPro files, 10
// digits in every other.
constexpr int memo_pointer_width(uint8_t v) { return visual_version(v) ? 4 : 10; }
// The layout of a new memo file beside a data file of this version: FPT blocks of 64 bytes (Visual
// FoxPro) or 512 (FoxPro 2), dBASE IV blocks of 512, else the level-III layout.
MemoFormat new_memo_format(uint8_t v);

// The dialect of the files this engine has always made (level III).
inline FileDialect level3() { return FileDialect{}; }
// What a file made from one of dialect d (a rebuild, a copy, a file made from its structure) is:
// the same version byte, table flags and memo layout, save that a file other than Visual FoxPro's
// without memo fields is 0x03 and one of 0x03 that gains them 0x83; the structural-index flag is dropped (the index is not made with it) and so is a
// memo layout not known here (a new one is level III). has_memo: whether the new file has memo fields.
FileDialect dialect_for_new(const FileDialect& d, bool has_memo);
// The same for a copy under another name (COPY TO): a free table, whatever database container the
// source belongs to (no backlink, no container flag).
FileDialect dialect_for_copy(const FileDialect& d, bool has_memo);
// The dialect of a structure file (COPY TO ... STRU EXTE) made from a file of dialect d: a file
// without memo fields that still says d's kind, so that a file created from it is of that kind: d's
// version byte (0x83, which says only "with memos", becomes 0x03) and table flags but the structural
// index, memo and container flags; a free table's backlink.
FileDialect structure_file_dialect(const FileDialect& d);

}  // namespace qz
