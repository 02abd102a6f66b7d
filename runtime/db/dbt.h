// Memo files: text of any length kept outside the records, in one of three layouts (dialect.h:
// MemoLayout), recognised from the file's own header and first memo block (recognise_memo), never from
// the data file's version byte alone.
//
// Level III (.DBT, kDbt3). 512-byte blocks; block 0 is the header:
//   off size meaning
//     0    4 next free block (one past the last used), little-endian
//    16    1 0x03 (written; not required on read)
//    20    2 0 (a block size here, with byte 16 not 0x03, is the dBASE IV header's)
// A memo starts at the start of its block, runs through consecutive blocks and ends with 0x1A 0x1A;
// the last block of the file is not padded. Readers stop at the first 0x1A, so memo text cannot hold
// that byte (such a text is refused).
//
// dBASE IV (.DBT, kDbt4). Block 0 is the header:
//     0    4 next free block, little-endian (a lower value than the file's end heads a chain of
//            freed blocks, which is left as it is: new memos go to the end)
//     8    8 the data file's base name (written; ignored on read)
//    16    1 0x00
//    20    2 block size in bytes, little-endian (512 when 0; a multiple of 64 from 64 to 32768)
// Each memo: FF FF 08 00, a 4-byte little-endian length that counts those 8 bytes, then the text
// (which may hold any byte). We leave at least 8 zero bytes after the text inside the memo's blocks:
// some readers take the length as the text's alone and read 8 bytes past it.
//
// FoxPro (.FPT, kFpt). A 512-byte header:
//     0    4 next free block, big-endian
//     6    2 block size in bytes, big-endian (1 and up; 0 is not recognised)
// A memo starts at block number x block size: 4 bytes type (0 picture, 1 text, 2 object) and 4 bytes
// length, both big-endian, then the data; nothing ends it. The first memo block is the first after
// the 512-byte header.
//
// Recognising (recognise_memo). The header says which layout it may be and its block size; the first
// memo block, when the file holds one, must agree: one that starts FF FF 08 00 is dBASE IV whatever the
// header's byte 16 says (a level-III header beside dBASE IV memos, 512-byte blocks); a .DBT whose
// header gives a dBASE IV block size over a first block that starts no such memo is not recognised
// (it could be freed blocks or another writer's); neither is an .FPT whose block size is 0 or whose
// first memo block has a type other than 0, 1 or 2. A file not recognised is read as holding no
// memos and never written: its table is read-only (table.h).
//
// Writing. A replaced memo reuses its own blocks when the new memo fits in them, else goes to the
// next free block; old blocks are reclaimed only by a rebuild. The next free block is taken under the
// memo allocation lock (byte 1,000,000,000 of the memo file) as the file's length gives it (the
// header's word is not trusted: a wrong one would overwrite memos), and the header is then written to
// match (dBASE IV: only when it did not head a chain of freed blocks).
//
// Damage. A memo runs at most to the end of the memo file and, in the level-III layout, when the
// header's next free block lies after the memo's first block, to that block (no memo reaches into
// blocks not yet given out). A memo without its end is cut there; a block number past the file, a
// block that does not start a memo (length-prefixed layouts) or a length past the file are faults.
// Each fault is a FileFormat error that names the memo file and the block, with what could be read
// (nothing, or the memo cut) in text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/db/dialect.h"
#include "runtime/db/status.h"
#include "runtime/os/io.h"

namespace qz {

constexpr uint32_t kMemoBlock = 512;
constexpr uint8_t kMemoEnd = 0x1A;

// The first bytes of a memo file, as recognise_memo reads them: the header (its first 512 bytes, or
// fewer in a shorter file) and the first 8 bytes of the first memo block, at memo_probe_offset
// (fewer, or none, when the file ends before).
struct MemoProbe {
  std::string_view header;
  std::string_view first;
  uint64_t size = 0;  // the file's length
};
// Where the first memo block starts in a .DBT (fpt false) or .FPT, by the header's block size.
uint64_t memo_probe_offset(std::string_view header, bool fpt);
// The layout of the memo file probed (see the top of this file); kUnknown when none describes it.
MemoFormat recognise_memo(const MemoProbe& probe, bool fpt);

// The FPT type word of a memo: text, or the data of a picture or an object (shown, never changed).
enum class MemoKind : uint32_t { kPicture = 0, kText = 1, kObject = 2 };

// How a memo of data (a picture, an object; any memo of a G or P field) is shown: "<binary n bytes>".
inline std::string binary_memo_text(std::size_t n) { return "<binary " + std::to_string(n) + " bytes>"; }

class MemoFile {
 public:
  // Opens path, a .FPT when fpt, else a .DBT, and recognises its layout; read-only when writable is
  // false, when this user may not write it (io.h: write_denied) or its layout is not recognised. Only
  // a regular file opens.
  static Status open(const std::string& path, bool writable, bool fpt, MemoFile* out);
  // Writes an empty memo file of the given layout (header block only) under path, made as the policy
  // says (runtime/os/io.h; mode_of for Replacement), synced. On failure nothing of it is left, and
  // nothing that was in the way is touched. The dBASE IV header names the data file by path's base.
  static Status create(const std::string& path, const MemoFormat& format, CreatePolicy policy,
                       const std::string& mode_of = {});
  // The same beside target (rename_set.h: create_beside), left open in out (with its writer's lock),
  // ready to be renamed over target.
  static Status write_empty(const std::string& target, const MemoFormat& format, OsFile* out);

  bool is_open() const { return file_.is_open(); }
  bool read_only() const { return read_only_; }
  const std::string& path() const { return file_.path(); }
  const MemoFormat& format() const { return format_; }
  void close() { file_.close(); }

  // The memo at block (0: none, empty text), and its kind (always text outside the FPT layout).
  // Faults (see the top of this file) give a FileFormat error with what could be read in text.
  Status read(uint32_t block, std::string* text, MemoKind* kind = nullptr);
  // Stores text for a field that referred to old_block (0: none); *block is where it went (0 for an
  // empty text, which needs no block).
  Status write(uint32_t old_block, std::string_view text, uint32_t* block);
  // Makes what was written durable (nothing to do when read-only).
  Status sync();

 private:
  Status io_error(const char* what, int err) const;
  Status fault(uint32_t block, const std::string& what) const;
  Status read_prefixed(uint32_t block, uint64_t start, uint64_t size, std::string* text, MemoKind* kind);
  Status read_ended(uint32_t block, uint64_t start, uint64_t size, std::string* text);
  OsFile file_;
  bool read_only_ = true;
  MemoFormat format_;
};

// A new memo file written from its first memo on, a buffer at a time: for a rebuild, which has the file
// to itself (nobody else has it open, so no allocation lock is taken and the file's length is not asked
// again). Memos are laid out as MemoFile::write lays them in the writer's layout: each from the start
// of its block; the gap to the next block is zeros, and the last block is not padded.
class MemoWriter {
 public:
  // file: the new memo file, empty and open for writing; it must outlive the writer. format: its
  // layout (not kUnknown).
  MemoWriter(OsFile& file, const MemoFormat& format);
  // Stores text of the given kind (FPT; text elsewhere); *block is where it went (0 for an empty
  // text). A text holding 0x1A is refused in the level-III layout.
  Status add(std::string_view text, uint32_t* block, MemoKind kind = MemoKind::kText);
  // Writes what is buffered and the header.
  Status finish();

 private:
  Status drain();
  OsFile& file_;
  MemoFormat format_;
  std::string buf_;        // bytes from offset buf_off_, header block included until the first drain
  uint64_t buf_off_ = 0;
  uint64_t next_ = 1;      // the next free block
};

}  // namespace qz
