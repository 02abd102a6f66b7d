/*
 * Stores and fetches memo texts, each addressed by the number of its first block, in one
 * terminated and two length-prefixed layouts. MemoFile::open probes the header and the first memo,
 * recognise_memo turns that into a MemoFormat, and later reads and writes follow this format.
 * memo_bytes and blocks_for define how a memo is laid out and how much room it takes, and both
 * writing paths share them. MemoFile::write changes a file that others may be using and allocates
 * under a byte lock; MemoWriter fills a file in sequence through a buffer and needs finish() at
 * the end.
 */
#include "runtime/db/dbt.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/db/locks.h"
#include "runtime/db/rename_set.h"
#include "runtime/os/files.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
// Big-endian, as the FPT layout stores its words: 00 00 02 00 is 512. The other two layouts use
// the little-endian pair above.
uint32_t get32_be(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void put32_be(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * (3 - i))) & 0xFF);
}
const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// With the pause of 1 ms between attempts in MemoFile::write, this is a wait of about a fifth of a
// second.
constexpr int kAllocAttempts = 200;
constexpr uint32_t kFptHeader = 512;
constexpr int kVersionOffset = 16;
constexpr unsigned char kVersionByte = 0x03;
constexpr int kDbt4NameOffset = 8;
constexpr int kDbt4NameSize = 8;
constexpr int kDbt4BlockOffset = 20;
constexpr int kFptBlockOffset = 6;
constexpr unsigned char kDbt4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint32_t kPrefix = 8;      // the memo header of the length-prefixed layouts
constexpr uint32_t kDbt4Margin = 8;  // zeros left after a dBASE IV memo's text (see dbt.h)

// Gives 0 when the header is too short to hold the word. dbt4_size_ok refuses 0, so callers treat
// a missing size and an unusable one alike.
uint32_t dbt4_block_size(std::string_view header) {
  if (header.size() < kDbt4BlockOffset + 2) return 0;
  const unsigned char* h = bytes_of(header);
  return static_cast<uint32_t>(h[kDbt4BlockOffset] | (h[kDbt4BlockOffset + 1] << 8));
}
bool dbt4_size_ok(uint32_t bs) { return bs >= 64 && bs <= 32768 && bs % 64 == 0; }
// High byte first, unlike the dBASE IV word. 0 stands for a missing or unset size and must be
// ruled out before dividing by it, as recognise_memo and memo_probe_offset do.
uint32_t fpt_block_size(std::string_view header) {
  if (header.size() < kFptBlockOffset + 2) return 0;
  const unsigned char* h = bytes_of(header);
  return static_cast<uint32_t>((h[kFptBlockOffset] << 8) | h[kFptBlockOffset + 1]);
}
// The first block a memo may start at: the first after the header.
uint64_t first_memo_block(const MemoFormat& f) {
  const uint32_t header = f.layout == MemoLayout::kFpt ? kFptHeader : f.block_size;
  // The FPT header has a fixed 512 bytes whatever the block size: blocks of 64 put the first memo
  // at block 8, blocks of 1024 at block 1. In the other layouts the header is one block, so the
  // answer is 1.
  return (header + f.block_size - 1) / f.block_size;
}
// The blocks a memo of n text bytes takes in format f (its memo header and, dBASE IV, the margin).
uint64_t blocks_for(const MemoFormat& f, uint64_t n) {
  // These additions must match what memo_bytes lays out, or a memo would run into its neighbour.
  // With blocks of 512, one block holds 510 text bytes in the level-III layout (two terminators),
  // 496 in dBASE IV (8 + 8) and 504 in FPT.
  switch (f.layout) {
    case MemoLayout::kDbt3: n += 2; break;
    case MemoLayout::kDbt4: n += kPrefix + kDbt4Margin; break;
    case MemoLayout::kFpt: n += kPrefix; break;
    case MemoLayout::kUnknown: break;
  }
  return (n + f.block_size - 1) / f.block_size;
}
// A memo's bytes as format f lays them from the start of its first block (zeros after a dBASE IV text,
// for the margin); the level-III terminator refused inside the text.
Status memo_bytes(const MemoFormat& f, std::string_view text, MemoKind kind, std::string* out) {
  out->clear();
  unsigned char h[kPrefix];
  switch (f.layout) {
    case MemoLayout::kDbt3:
      if (std::memchr(text.data(), kMemoEnd, text.size()))
        return Status::error(ErrorKind::Operation, "memo text holds the byte 0x1A, which ends a memo");
      out->assign(text);
      out->append(2, static_cast<char>(kMemoEnd));
      return Status();
    case MemoLayout::kDbt4:
      std::memcpy(h, kDbt4Mark, 4);
      // The dBASE IV length counts its own 8-byte prefix, the FPT length does not: a text of 5
      // bytes is stored as 13 here and as 5 there. read_prefixed reverses this.
      put32(h + 4, static_cast<uint32_t>(text.size() + kPrefix));
      break;
    case MemoLayout::kFpt:
      put32_be(h, static_cast<uint32_t>(kind));
      put32_be(h + 4, static_cast<uint32_t>(text.size()));
      break;
    case MemoLayout::kUnknown:
      return Status::error(ErrorKind::FileIo, "memo file of an unknown layout");
  }
  out->assign(reinterpret_cast<const char*>(h), kPrefix);
  out->append(text);
  // The margin is left out of the stored length, so it does not come back as text, but blocks_for
  // does count it.
  if (f.layout == MemoLayout::kDbt4) out->append(kDbt4Margin, '\0');
  return Status();
}
// The header's next-free word: big-endian in the FPT layout.
void put_next_free(const MemoFormat& f, unsigned char* p, uint32_t v) {
  if (f.layout == MemoLayout::kFpt) put32_be(p, v);
  else put32(p, v);
}

// The header block of an empty memo file of format f for path.
std::string empty_header(const MemoFormat& f, const std::string& path) {
  std::string h(f.layout == MemoLayout::kFpt ? kFptHeader : f.block_size, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(h.data());
  put_next_free(f, p, static_cast<uint32_t>(first_memo_block(f)));
  switch (f.layout) {
    // recognise_memo looks for this byte to tell a level-III header from a dBASE IV one.
    case MemoLayout::kDbt3: p[kVersionOffset] = kVersionByte; break;
    case MemoLayout::kDbt4: {
      std::string base = display_name(path);
      // Without a dot, find gives npos and the minimum falls to 8, so "customers.dbt" gives
      // CUSTOMER. A shorter name keeps the zeros after it.
      base = upper(base.substr(0, std::min<std::size_t>(base.find('.'), kDbt4NameSize)));
      std::memcpy(p + kDbt4NameOffset, base.data(), base.size());
      p[kDbt4BlockOffset] = static_cast<unsigned char>(f.block_size & 0xFF);
      p[kDbt4BlockOffset + 1] = static_cast<unsigned char>(f.block_size >> 8);
      break;
    }
    case MemoLayout::kFpt:
      p[kFptBlockOffset] = static_cast<unsigned char>(f.block_size >> 8);
      p[kFptBlockOffset + 1] = static_cast<unsigned char>(f.block_size & 0xFF);
      break;
    case MemoLayout::kUnknown: break;
  }
  return h;
}

}  // namespace

uint64_t memo_probe_offset(std::string_view header, bool fpt) {
  if (fpt) {
    const uint32_t bs = fpt_block_size(header);
    // The header's end rounded up to a block boundary: a block size of 64 gives 512, 100 gives
    // 600, 1024 gives 1024. Without a block size the end of the header itself is used.
    return bs ? (kFptHeader + bs - 1) / bs * bs : kFptHeader;
  }
  const uint32_t bs = dbt4_block_size(header);
  return dbt4_size_ok(bs) ? bs : kMemoBlock;
}

// The start of the first memo weighs more than the header. The header decides by itself only when
// fewer than 4 bytes could be read there, as in a file without memos.
MemoFormat recognise_memo(const MemoProbe& probe, bool fpt) {
  const MemoFormat unknown{MemoLayout::kUnknown, kMemoBlock};
  const bool has_first = probe.first.size() >= 4;
  const unsigned char* first = bytes_of(probe.first);
  if (fpt) {
    const uint32_t bs = fpt_block_size(probe.header);
    if (probe.header.size() < kFptBlockOffset + 2 || bs == 0) return unknown;
    // The first word of an FPT memo is its kind, so a value above the highest known kind means
    // that no memo starts here.
    if (has_first && get32_be(first) > static_cast<uint32_t>(MemoKind::kObject)) return unknown;
    return {MemoLayout::kFpt, bs};
  }
  const uint32_t bs = dbt4_block_size(probe.header);
  // A plausible block size is not enough, since a level-III file may hold any bytes there; its
  // version byte at offset 16 rules it out.
  const bool dbt4_header = dbt4_size_ok(bs) && probe.header.size() > kVersionOffset &&
                           static_cast<unsigned char>(probe.header[kVersionOffset]) != kVersionByte;
  const bool prefixed = has_first && std::memcmp(first, kDbt4Mark, 4) == 0;
  // The mark settles the layout. The header only adds the block size, and the default size is used
  // when the header does not qualify.
  if (prefixed) return {MemoLayout::kDbt4, dbt4_header ? bs : kMemoBlock};
  // A first memo without the mark contradicts a header that looks like dBASE IV. The result is
  // unknown, which open() makes read-only and for which read() gives empty text.
  if (has_first) return dbt4_header ? unknown : MemoFormat{};
  return dbt4_header ? MemoFormat{MemoLayout::kDbt4, bs} : MemoFormat{};
}

Status MemoFile::io_error(const char* what, int err) const {
  return Status::error(ErrorKind::FileIo,
                       display_name(file_.path()) + ": " + what + ": " + std::strerror(err));
}

// A closed or read-only file has nothing of ours to flush and counts as success, so callers need
// not check first.
Status MemoFile::sync() {
  if (!file_.is_open() || read_only_) return Status();
  if (int e = file_.sync()) return io_error("sync", e);
  return Status();
}

// Works on a local MemoFile, so *out changes only when the whole open succeeds.
Status MemoFile::open(const std::string& path, bool writable, bool fpt, MemoFile* out) {
  MemoFile m;
  if (int e = OsFile::open(path, writable, &m.file_)) {
    // Being denied write access is not an error yet: the file is opened again for reading. The
    // open then succeeds with a read-only file, and it is write() that refuses later.
    if (writable && write_denied(e)) e = OsFile::open(path, false, &m.file_);
    if (e) return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + std::strerror(e));
    writable = false;
  }
  if (!m.file_.regular()) return Status::error(ErrorKind::FileOpen, display_name(path) + ": not a regular file");
  MemoProbe probe;
  if (int e = m.file_.size(&probe.size)) return m.io_error("size", e);
  std::string header(kMemoBlock, '\0'), first(4, '\0');
  std::size_t got = 0;
  if (int e = m.file_.read_at(0, header.data(), header.size(), &got)) return m.io_error("header", e);
  // Cut to what was really read, so that the length checks in the recognition see a short file as
  // short and not as one full of zeros. The probe offset below is computed from this cut header.
  header.resize(got);
  if (int e = m.file_.read_at(memo_probe_offset(header, fpt), first.data(), first.size(), &got))
    return m.io_error("header", e);
  first.resize(got);
  probe.header = header;
  probe.first = first;
  m.format_ = recognise_memo(probe, fpt);
  // An unknown layout forbids writing even when the system allowed it, since neither the block
  // size nor the form of a memo is certain.
  m.read_only_ = !writable || m.format_.layout == MemoLayout::kUnknown;
  *out = std::move(m);
  return Status();
}

// The header block of an empty memo file into f, synced (it is renamed into place next: it must be
// whole first); on failure the file is closed and removed.
Status write_header(OsFile& f, const std::string& path, const MemoFormat& format, const std::string& named) {
  const std::string h = empty_header(format, named);
  int e = f.write_at(0, h.data(), h.size());
  if (!e) e = f.sync();
  if (e) {
    f.close();
    os_remove(path);
    return Status::error(ErrorKind::FileIo, display_name(path) + ": " + std::strerror(e));
  }
  return Status();
}

Status MemoFile::create(const std::string& path, const MemoFormat& format, CreatePolicy policy,
                        const std::string& mode_of) {
  OsFile f;
  if (int e = OsFile::create(path, policy, &f, mode_of))
    return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + create_error_text(e));
  return write_header(f, path, format, path);
}

// The file is made under the name beside target, but its header is given target's name, which it
// will bear after the rename. On success *out stays open for the caller.
Status MemoFile::write_empty(const std::string& target, const MemoFormat& format, OsFile* out) {
  if (int e = create_beside(target, out))
    return Status::error(ErrorKind::FileOpen, display_name(beside(target)) + ": " + create_error_text(e));
  return write_header(*out, beside(target), format, target);
}

Status MemoFile::fault(uint32_t block, const std::string& what) const {
  return Status::error(ErrorKind::FileFormat,
                       display_name(file_.path()) + ": block " + std::to_string(block) + ": " + what);
}

// A failed system call gives FileIo, while a block number or content that makes no sense gives
// FileFormat through fault(); write() depends on that difference. After a fault for a cut memo,
// text still holds the part that could be read.
Status MemoFile::read(uint32_t block, std::string* text, MemoKind* kind) {
  text->clear();
  if (kind) *kind = MemoKind::kText;
  // Block 0 is how a record says it has no memo, so it gives empty text and success. A file that
  // is not open or has an unknown layout is answered the same way.
  if (block == 0 || !file_.is_open() || format_.layout == MemoLayout::kUnknown) return Status();
  uint64_t size = 0;
  if (int e = file_.size(&size)) return io_error("size", e);
  // Widened before multiplying: block 8388608 of 512 bytes already starts at 4 GiB, past what 32
  // bits hold.
  const uint64_t start = static_cast<uint64_t>(block) * format_.block_size;
  if (block < first_memo_block(format_)) return fault(block, "lies in the memo file's header");
  if (start >= size)
    return fault(block, "past the end of the memo file (" +
                            std::to_string((size + format_.block_size - 1) / format_.block_size) + " blocks)");
  if (format_.layout == MemoLayout::kDbt3) return read_ended(block, start, size, text);
  return read_prefixed(block, start, size, text, kind);
}

Status MemoFile::read_prefixed(uint32_t block, uint64_t start, uint64_t size, std::string* text, MemoKind* kind) {
  unsigned char h[kPrefix];
  std::size_t got = 0;
  if (int e = file_.read_at(start, h, kPrefix, &got)) return io_error("read", e);
  uint64_t len = 0;
  if (format_.layout == MemoLayout::kDbt4) {
    if (got < kPrefix || std::memcmp(h, kDbt4Mark, 4) != 0) return fault(block, "does not start a memo");
    const uint32_t stated = get32(h + 4);
    // The stated length includes the 8 prefix bytes, so a smaller value is damage; the subtraction
    // below would wrap around on it.
    if (stated < kPrefix) return fault(block, "memo length " + std::to_string(stated));
    len = stated - kPrefix;
  } else {
    // A prefix that is cut short becomes the largest value, so the test on the next line refuses
    // it together with unknown kinds.
    const uint32_t type = got == kPrefix ? get32_be(h) : ~0u;
    if (type > static_cast<uint32_t>(MemoKind::kObject)) return fault(block, "does not start a memo");
    if (kind) *kind = static_cast<MemoKind>(type);
    len = get32_be(h + 4);
  }
  // Limited to the bytes the file holds after the prefix. A stated length of 1000 with 300 bytes
  // left gives those 300 in text, followed by the fault below.
  const uint64_t n = std::min<uint64_t>(len, size - start - kPrefix);
  text->resize(static_cast<std::size_t>(n));
  if (int e = file_.read_at(start + kPrefix, text->data(), text->size(), &got)) return io_error("read", e);
  text->resize(got);
  if (n < len) return fault(block, "memo length " + std::to_string(len) + " runs past the end of the file: cut");
  return Status();
}

// Appends to text, which read() has emptied. There is no stored length in this layout, so the text
// is read in chunks until a terminator or the limit.
Status MemoFile::read_ended(uint32_t block, uint64_t start, uint64_t size, std::string* text) {
  unsigned char h[4];
  std::size_t got = 0;
  if (int e = file_.read_at(0, h, 4, &got)) return io_error("header", e);
  // The blocks given out: a header word that lies after this memo's first block bounds it.
  const uint64_t next_free = got == 4 ? static_cast<uint64_t>(get32(h)) * format_.block_size : 0;
  // Example with blocks of 512: a memo at block 3 starts at 1536; a header word of 5 in a file of
  // 4096 bytes puts the limit at 2560. A word that points at or before the memo, or past the file,
  // is ignored and the file's size is used.
  const uint64_t limit = next_free > start && next_free < size ? next_free : size;
  constexpr std::size_t kChunk = 4096;
  uint64_t off = start;
  char buf[kChunk];
  while (off < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kChunk, limit - off));
    if (int e = file_.read_at(off, buf, want, &got)) return io_error("read", e);
    // The file may have become shorter since its size was taken; without this the loop would never
    // advance.
    if (got == 0) break;
    // The first terminator is enough, although memo_bytes writes two. Being a single byte, it
    // cannot be split between two chunks.
    const void* end = std::memchr(buf, kMemoEnd, got);
    if (end) {
      text->append(buf, static_cast<std::size_t>(static_cast<const char*>(end) - buf));
      return Status();
    }
    text->append(buf, got);
    off += got;
  }
  // Cut at the limit: the zeros that pad its last block are no text.
  const std::size_t keep = text->find_last_not_of('\0');
  // npos means that nothing but zeros was found, which leaves an empty text.
  text->resize(keep == std::string::npos ? 0 : keep + 1);
  return fault(block, "memo without its end: cut after " + std::to_string(text->size()) + " bytes");
}

// *block keeps old_block until the new text is in place, so after a failure the record still
// points at its old memo. When a text moves, its former blocks are not given back.
Status MemoFile::write(uint32_t old_block, std::string_view text, uint32_t* block) {
  *block = old_block;
  if (!file_.is_open())
    return Status::error(ErrorKind::FileOpen, "the memo file is missing: memo fields cannot be written");
  if (read_only_) return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": memo file is read-only");
  std::string data;
  // Comes before any write to the file, so a text the layout cannot hold is refused with the old
  // memo intact.
  QZ_RETURN_IF_FAILED(memo_bytes(format_, text, MemoKind::kText, &data));
  // An empty text takes no block: the record gets 0, and the old blocks are left as they are.
  if (text.empty()) {
    *block = 0;
    return Status();
  }
  const uint32_t bs = format_.block_size;
  const uint64_t need = blocks_for(format_, text.size());

  // Reuse the old memo's own blocks: those its text and memo header (or first terminator) certainly
  // occupy.
  if (old_block != 0) {
    std::string old;
    // A damaged old memo (no end, or no memo there) lends no blocks: the new text goes elsewhere.
    Status was = read(old_block, &old);
    if (was.is_error() && was.kind() != ErrorKind::FileFormat) return was;
    // Example in dBASE IV with blocks of 512: a new text of 600 bytes needs 616, so 2 blocks. An
    // old text of 520 bytes has a span of 2 and is overwritten; one of 500 has a span of 1, and
    // the new text goes elsewhere.
    const uint64_t span = format_.layout == MemoLayout::kDbt3 ? (old.size() + 1 + bs - 1) / bs
                                                               : (old.size() + kPrefix + bs - 1) / bs;
    // Writing in place changes neither the block number nor the next-free word, so the allocation
    // lock is not needed.
    if (was.ok() && need <= span) {
      if (int e = file_.write_at(static_cast<uint64_t>(old_block) * bs, data.data(), data.size()))
        return io_error("write", e);
      return Status();
    }
  }

  // A new place at the next free block, taken under the allocation lock.
  int attempt = 0;
  while (file_.lock(kMemoAllocByte, 1, true) != LockResult::Granted) {
    if (++attempt >= kAllocAttempts)
      return Status::in_use(display_name(file_.path()) + ": memo allocation lock held by another user");
    struct timespec ts = {0, 1'000'000};
    nanosleep(&ts, nullptr);
  }
  // From here on failures are collected in st instead of returned, because the lock has to be
  // released at the end.
  Status st;
  uint64_t size = 0;
  unsigned char h[4];
  std::size_t got = 0;
  // The size must be taken while the lock is held; an earlier value could point at blocks another
  // user has since filled.
  if (int e = file_.size(&size)) {
    st = io_error("size", e);
  } else if (int e2 = file_.read_at(0, h, 4, &got)) {
    st = io_error("header", e2);
  } else {
    // Under the allocation lock the blocks past the end of the file are free, whatever the header
    // says: a header pointing into used blocks would overwrite memos, one pointing far past the end
    // would leave a huge hole. The header is then written to match, except a dBASE IV header whose
    // word heads a chain of freed blocks (it lies before the end), which stays as it was.
    const uint64_t end = (size + bs - 1) / bs;
    // A file of 2600 bytes with blocks of 512 ends in its sixth block, so the new memo goes to
    // block 6 at offset 3072. The maximum matters for a file shorter than its own header.
    const uint64_t next = std::max<uint64_t>(first_memo_block(format_), end);
    const bool chain = format_.layout == MemoLayout::kDbt4 && got == 4 && get32(h) < end;
    // Block numbers and the next-free word have 32 bits. Checked before writing, so a full file is
    // not made longer.
    if (next + need > 0xFFFFFFFFull) {
      st = Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": memo file is full");
    } else if (int e3 = file_.write_at(next * bs, data.data(), data.size())) {
      st = io_error("write", e3);
    } else {
      // The text is already written at this point. If the header write fails, *block is still the
      // old one and the new blocks are merely unused; the next allocation starts after them
      // because it goes by the file's size.
      put_next_free(format_, h, static_cast<uint32_t>(next + need));
      if (int e4 = chain ? 0 : file_.write_at(0, h, 4)) {
        st = io_error("header", e4);
      } else {
        *block = static_cast<uint32_t>(next);
      }
    }
  }
  file_.unlock(kMemoAllocByte, 1);
  return st;
}

namespace {
// A threshold for flushing, not a limit: memos are appended whole, so the buffer can grow past 1
// MiB before it is drained.
constexpr std::size_t kWriterBuffer = 1 << 20;
}  // namespace

// The empty header is the first thing in the buffer and goes out with the first drain. Block
// numbers come from next_ alone, with no lock and no look at the file's size, so nobody else may
// add memos while the writer is at work.
MemoWriter::MemoWriter(OsFile& file, const MemoFormat& format) : file_(file), format_(format) {
  buf_ = empty_header(format_, file_.path());
  next_ = first_memo_block(format_);
}

Status MemoWriter::add(std::string_view text, uint32_t* block, MemoKind kind) {
  *block = 0;
  if (text.empty()) return Status();
  std::string data;
  QZ_RETURN_IF_FAILED(memo_bytes(format_, text, kind, &data));
  // blocks_for covers all the bytes memo_bytes produces, so next_ never lies before the end of
  // what was buffered and the resize below can only pad. With blocks of 512, next_ at 3 and
  // buf_off_ at 0, the buffer grows to 1536 bytes before the memo is added.
  const uint64_t need = blocks_for(format_, text.size());
  if (next_ + need > 0xFFFFFFFFull)
    return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": memo file is full");
  // The previous memo's last block is filled up to the boundary where this one starts.
  buf_.resize(static_cast<std::size_t>(next_ * format_.block_size - buf_off_), '\0');
  buf_.append(data);
  *block = static_cast<uint32_t>(next_);
  next_ += need;
  return buf_.size() >= kWriterBuffer ? drain() : Status();
}

Status MemoWriter::drain() {
  if (buf_.empty()) return Status();
  if (int e = file_.write_at(buf_off_, buf_.data(), buf_.size()))
    return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": write: " + std::strerror(e));
  // Moved on only after a successful write, so a failed drain leaves the buffer and its offset as
  // they were. The offset need not be a multiple of the block size.
  buf_off_ += buf_.size();
  buf_.clear();
  return Status();
}

// The drain has to come first: if nothing was written yet, the buffer still holds the header with
// its initial next-free word and would overwrite the one stored below. The last block is not
// padded; MemoFile::write rounds the size up and arrives at the same next block. Syncing is left
// to the caller.
Status MemoWriter::finish() {
  QZ_RETURN_IF_FAILED(drain());
  unsigned char h[4];
  put_next_free(format_, h, static_cast<uint32_t>(next_));
  if (int e = file_.write_at(0, h, sizeof h))
    return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": write header: " + std::strerror(e));
  return Status();
}

}  // namespace qz
