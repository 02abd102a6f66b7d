// DBT memo file: text of any length kept outside the records.
//
// 512-byte blocks; block 0 is the header:
//   off size meaning
//     0    4 next free block (one past the last used)
//    16    1 0x03 (written; not required on read)
// A memo starts at the start of its block, runs through consecutive blocks and ends with 0x1A 0x1A;
// the last block of the file is not padded. Readers stop at the first 0x1A, so memo text cannot hold
// that byte (such a text is refused). A replaced memo reuses its own blocks when the new text and its
// terminator fit in them, else goes to the next free block; old blocks are reclaimed only by a rebuild.
// The next free block is taken under the memo allocation lock (byte 1,000,000,000 of the DBT) as the
// file's length gives it (the header's word is not trusted: a wrong one would overwrite memos), and
// the header is then written to match.
//
// Files of data version 0x8B prefix each memo with FF FF 08 00 and a 4-byte length (which counts the
// 8 prefix bytes) and keep their block size at header offset 20; they are read, never written.
//
// Damage. A memo runs at most to the end of the memo file and, when the header's next free block lies
// after the memo's first block, to that block (no memo reaches into blocks not yet given out). A memo
// without its end is cut there; a block number past the file, a block that does not start a memo
// (length-prefixed layout) or a length past the file are faults. Each fault is a FileFormat error
// that names the memo file and the block, with what could be read (nothing, or the memo cut) in text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/db/status.h"
#include "runtime/os/io.h"

namespace qz {

constexpr uint32_t kMemoBlock = 512;
constexpr uint8_t kMemoEnd = 0x1A;

class MemoFile {
 public:
  // Opens path for a data file of the given version byte; read-only when writable is false, when
  // this user may not write it (io.h: write_denied) or the file uses the length-prefixed layout. Only
  // a regular file opens.
  static Status open(const std::string& path, bool writable, uint8_t dbf_version, MemoFile* out);
  // Writes an empty memo file (header block only) under path, made as the policy says (runtime/os/
  // io.h; mode_of for Replacement), synced. On failure nothing of it is left, and nothing that was in
  // the way is touched.
  static Status create(const std::string& path, CreatePolicy policy, const std::string& mode_of = {});
  // The same beside target (rename_set.h: create_beside), left open in out (with its writer's lock),
  // ready to be renamed over target.
  static Status write_empty(const std::string& target, OsFile* out);

  bool is_open() const { return file_.is_open(); }
  bool read_only() const { return read_only_; }
  const std::string& path() const { return file_.path(); }
  void close() { file_.close(); }

  // The memo at block (0: none, empty text). Faults (see the top of this file) give a FileFormat
  // error with what could be read in text.
  Status read(uint32_t block, std::string* text);
  // Stores text for a field that referred to old_block (0: none); *block is where it went (0 for an
  // empty text, which needs no block).
  Status write(uint32_t old_block, std::string_view text, uint32_t* block);
  // Makes what was written durable (nothing to do when read-only).
  Status sync();

 private:
  Status io_error(const char* what, int err) const;
  Status fault(uint32_t block, const std::string& what) const;
  OsFile file_;
  bool read_only_ = true;
  bool prefixed_ = false;
  uint32_t block_size_ = kMemoBlock;
};

// A new memo file written from its first memo on, a buffer at a time: for a rebuild, which has the file
// to itself (nobody else has it open, so no allocation lock is taken and the file's length is not asked
// again). Memos are laid out as MemoFile::write lays them: each from the start of its block, ended by
// 0x1A 0x1A; the gap to the next block is zeros, and the last block is not padded.
class MemoWriter {
 public:
  // file: the new memo file, empty and open for writing; it must outlive the writer.
  explicit MemoWriter(OsFile& file);
  // Stores text; *block is where it went (0 for an empty text). A text holding 0x1A is refused.
  Status add(std::string_view text, uint32_t* block);
  // Writes what is buffered and the header (next free block, version byte).
  Status finish();

 private:
  Status drain();
  OsFile& file_;
  std::string buf_;        // bytes from offset buf_off_, header block included until the first drain
  uint64_t buf_off_ = 0;
  uint64_t next_ = 1;      // the next free block
};

}  // namespace qz
