#include "runtime/db/dbt.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/db/dbf.h"
#include "runtime/db/locks.h"
#include "runtime/db/rename_set.h"
#include "runtime/os/files.h"

namespace qz {

namespace {

uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

constexpr int kAllocAttempts = 200;

}  // namespace

Status MemoFile::io_error(const char* what, int err) const {
  return Status::error(ErrorKind::FileIo,
                       display_name(file_.path()) + ": " + what + ": " + std::strerror(err));
}

Status MemoFile::sync() {
  if (!file_.is_open() || read_only_) return Status();
  if (int e = file_.sync()) return io_error("sync", e);
  return Status();
}

Status MemoFile::open(const std::string& path, bool writable, uint8_t dbf_version, MemoFile* out) {
  MemoFile m;
  if (int e = OsFile::open(path, writable, &m.file_)) {
    if (writable && write_denied(e)) e = OsFile::open(path, false, &m.file_);
    if (e) return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + std::strerror(e));
    writable = false;
  }
  if (!m.file_.regular()) return Status::error(ErrorKind::FileOpen, display_name(path) + ": not a regular file");
  m.prefixed_ = dbf_version == kDbfMemo4;
  m.read_only_ = !writable || m.prefixed_;
  if (m.prefixed_) {
    unsigned char h[22] = {};
    std::size_t got = 0;
    if (int e = m.file_.read_at(0, h, sizeof h, &got)) return m.io_error("header", e);
    uint32_t bs = static_cast<uint32_t>(h[20] | (h[21] << 8));
    m.block_size_ = (got == sizeof h && bs >= 64) ? bs : kMemoBlock;
  }
  *out = std::move(m);
  return Status();
}

// The header block of an empty memo file into f, synced (it is renamed into place next: it must be
// whole first); on failure the file is closed and removed.
Status write_header(OsFile& f, const std::string& path) {
  unsigned char h[kMemoBlock] = {};
  put32(h, 1);
  h[16] = 0x03;
  int e = f.write_at(0, h, sizeof h);
  if (!e) e = f.sync();
  if (e) {
    f.close();
    os_remove(path);
    return Status::error(ErrorKind::FileIo, display_name(path) + ": " + std::strerror(e));
  }
  return Status();
}

Status MemoFile::create(const std::string& path, CreatePolicy policy, const std::string& mode_of) {
  OsFile f;
  if (int e = OsFile::create(path, policy, &f, mode_of))
    return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + create_error_text(e));
  return write_header(f, path);
}

Status MemoFile::write_empty(const std::string& target, OsFile* out) {
  if (int e = create_beside(target, out))
    return Status::error(ErrorKind::FileOpen, display_name(beside(target)) + ": " + create_error_text(e));
  return write_header(*out, beside(target));
}

Status MemoFile::fault(uint32_t block, const std::string& what) const {
  return Status::error(ErrorKind::FileFormat,
                       display_name(file_.path()) + ": block " + std::to_string(block) + ": " + what);
}

Status MemoFile::read(uint32_t block, std::string* text) {
  text->clear();
  if (block == 0 || !file_.is_open()) return Status();
  uint64_t size = 0;
  if (int e = file_.size(&size)) return io_error("size", e);
  const uint64_t start = static_cast<uint64_t>(block) * block_size_;
  if (start >= size)
    return fault(block, "past the end of the memo file (" + std::to_string((size + block_size_ - 1) / block_size_) +
                            " blocks)");
  unsigned char h[8];
  std::size_t got = 0;
  if (int e = file_.read_at(0, h, 4, &got)) return io_error("header", e);
  // The blocks given out: a header word that lies after this memo's first block bounds it.
  const uint64_t next_free = got == 4 ? static_cast<uint64_t>(get32(h)) * block_size_ : 0;
  const uint64_t limit = next_free > start && next_free < size ? next_free : size;
  if (prefixed_) {
    if (int e = file_.read_at(start, h, 8, &got)) return io_error("read", e);
    if (got < 8 || h[0] != 0xFF || h[1] != 0xFF || h[2] != 0x08 || h[3] != 0x00)
      return fault(block, "does not start a memo");
    const uint32_t len = get32(h + 4);
    if (len < 8) return fault(block, "memo length " + std::to_string(len));
    const uint64_t n = std::min<uint64_t>(len - 8, size - start - 8);
    text->resize(static_cast<std::size_t>(n));
    if (int e = file_.read_at(start + 8, text->data(), text->size(), &got)) return io_error("read", e);
    text->resize(got);
    if (n < len - 8u) return fault(block, "memo length " + std::to_string(len) + " runs past the end of the file: cut");
    return Status();
  }
  constexpr std::size_t kChunk = 4096;
  uint64_t off = start;
  char buf[kChunk];
  while (off < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kChunk, limit - off));
    if (int e = file_.read_at(off, buf, want, &got)) return io_error("read", e);
    if (got == 0) break;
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
  text->resize(keep == std::string::npos ? 0 : keep + 1);
  return fault(block, "memo without its end: cut after " + std::to_string(text->size()) + " bytes");
}

Status MemoFile::write(uint32_t old_block, std::string_view text, uint32_t* block) {
  *block = old_block;
  if (!file_.is_open())
    return Status::error(ErrorKind::FileOpen, "the memo file is missing: memo fields cannot be written");
  if (read_only_) return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": memo file is read-only");
  if (std::memchr(text.data(), kMemoEnd, text.size()))
    return Status::error(ErrorKind::Operation, "memo text holds the byte 0x1A, which ends a memo");
  if (text.empty()) {
    *block = 0;
    return Status();
  }
  std::string data(text);
  data.push_back(static_cast<char>(kMemoEnd));
  data.push_back(static_cast<char>(kMemoEnd));
  const uint64_t need = (data.size() + kMemoBlock - 1) / kMemoBlock;

  // Reuse the old memo's own blocks: those its text and first terminator certainly occupy.
  if (old_block != 0) {
    std::string old;
    // A damaged old memo (no end, or no memo there) lends no blocks: the new text goes elsewhere.
    Status was = read(old_block, &old);
    if (was.is_error() && was.kind() != ErrorKind::FileFormat) return was;
    const uint64_t span = (old.size() + 1 + kMemoBlock - 1) / kMemoBlock;
    if (was.ok() && need <= span) {
      if (int e = file_.write_at(static_cast<uint64_t>(old_block) * kMemoBlock, data.data(), data.size()))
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
  Status st;
  uint64_t size = 0;
  if (int e = file_.size(&size)) {
    st = io_error("size", e);
  } else {
    // Under the allocation lock the blocks past the end of the file are free, whatever the header
    // says: a header pointing into used blocks would overwrite memos, one pointing far past the end
    // would leave a huge hole. The header is then written to match.
    const uint64_t next = std::max<uint64_t>(1, (size + kMemoBlock - 1) / kMemoBlock);
    if (next + need > 0xFFFFFFFFull) {
      st = Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": memo file is full");
    } else if (int e3 = file_.write_at(next * kMemoBlock, data.data(), data.size())) {
      st = io_error("write", e3);
    } else {
      unsigned char h[4];
      put32(h, static_cast<uint32_t>(next + need));
      if (int e4 = file_.write_at(0, h, 4)) {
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
constexpr std::size_t kWriterBuffer = 1 << 20;
constexpr int kVersionOffset = 16;
constexpr unsigned char kVersionByte = 0x03;
}  // namespace

MemoWriter::MemoWriter(OsFile& file) : file_(file) {
  buf_.assign(kMemoBlock, '\0');
  buf_[kVersionOffset] = static_cast<char>(kVersionByte);
}

Status MemoWriter::add(std::string_view text, uint32_t* block) {
  *block = 0;
  if (text.empty()) return Status();
  if (std::memchr(text.data(), kMemoEnd, text.size()))
    return Status::error(ErrorKind::Operation, "memo text holds the byte 0x1A, which ends a memo");
  const uint64_t need = (text.size() + 2 + kMemoBlock - 1) / kMemoBlock;
  if (next_ + need > 0xFFFFFFFFull)
    return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": memo file is full");
  // The previous memo's last block is filled up to the boundary where this one starts.
  buf_.resize(static_cast<std::size_t>(next_ * kMemoBlock - buf_off_), '\0');
  buf_.append(text);
  buf_.push_back(static_cast<char>(kMemoEnd));
  buf_.push_back(static_cast<char>(kMemoEnd));
  *block = static_cast<uint32_t>(next_);
  next_ += need;
  return buf_.size() >= kWriterBuffer ? drain() : Status();
}

Status MemoWriter::drain() {
  if (buf_.empty()) return Status();
  if (int e = file_.write_at(buf_off_, buf_.data(), buf_.size()))
    return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": write: " + std::strerror(e));
  buf_off_ += buf_.size();
  buf_.clear();
  return Status();
}

Status MemoWriter::finish() {
  QZ_RETURN_IF_FAILED(drain());
  unsigned char h[4];
  put32(h, static_cast<uint32_t>(next_));
  if (int e = file_.write_at(0, h, sizeof h))
    return Status::error(ErrorKind::FileIo, display_name(file_.path()) + ": write header: " + std::strerror(e));
  return Status();
}

}  // namespace qz
