// BlockFile over a POSIX descriptor. Locks are open-file-description locks: they belong to this open
// of the file, not to the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/db/ntx.h"

namespace qz {

namespace {

// Carries out BlockFile's reads, writes, sizing, syncing and range locks as positioned system
// calls on one descriptor, which the object owns and closes. The two factory functions at the end
// open the descriptor through open_fd and hand it over. Offsets travel with each call, so threads
// share no file position. A failing call leaves its errno in error_, and last_error words the
// latest one.
class PosixFile final : public BlockFile {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override { ::close(fd_); }

  const std::string& name() const override { return name_; }

  // Returns less than n only at end of file: 1024 bytes asked at offset 512 of a 1000-byte file
  // gives 488, then a pread of 0 ends the loop. A failure gives -1, even after some bytes arrived.
  int64_t read_at(uint64_t off, void* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                          static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return fail(), -1;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

  // A false return may leave the first part of the range already written.
  bool write_at(uint64_t off, const void* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                           static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return fail(), false;
      }
      done += static_cast<std::size_t>(r);
    }
    return true;
  }

  int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail(), -1;
    return static_cast<int64_t>(st.st_size);
  }

  bool truncate(uint64_t length) override {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(), false;
    return true;
  }

  bool sync() override {
    if (::fdatasync(fd_) != 0) return fail(), false;
    return true;
  }

  // Only starts the writing and ignores the result; durability still needs sync.
  void write_behind(uint64_t off, uint64_t len) override {
    ::sync_file_range(fd_, static_cast<off_t>(off), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
  }

  LockResult try_lock(uint64_t off, uint64_t len) override {
    struct flock fl = range(F_WRLCK, off, len);
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      // Another open of the file holds part of the range, possibly in this same process; error_
      // stays untouched.
      if (errno == EAGAIN || errno == EACCES) return LockResult::kBusy;
      return fail(), LockResult::kFailed;
    }
    return LockResult::kLocked;
  }

  void unlock(uint64_t off, uint64_t len) override {
    struct flock fl = range(F_UNLCK, off, len);
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
  }

  std::string last_error() const override { return std::strerror(error_.load()); }

 private:
  // A len of 0 would cover everything from off to the end of the file, however far it grows.
  static struct flock range(short type, uint64_t off, uint64_t len) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required by OFD locks
    return fl;
  }
  // Must run before any other call that could change errno.
  void fail() { error_ = errno; }

  int fd_;
  std::string name_;
  std::atomic<int> error_{0};  // the tree of a bulk build is written by several threads
};

std::unique_ptr<BlockFile> open_fd(const std::string& path, int flags, NtxStatus* status) {
  int fd;
  do {
    // The mode matters only with O_CREAT, and the umask narrows it.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *status = NtxStatus::io_error(path + ": cannot open: " + std::strerror(errno));
    return nullptr;
  }
  *status = NtxStatus();
  return std::make_unique<PosixFile>(fd, path);
}

}  // namespace

std::unique_ptr<BlockFile> open_posix_file(const std::string& path, bool writable,
                                           NtxStatus* status) {
  return open_fd(path, writable ? O_RDWR : O_RDONLY, status);
}

// O_TRUNC empties an existing file during the open, before a lock can be taken through the new
// object.
std::unique_ptr<BlockFile> create_posix_file(const std::string& path, NtxStatus* status) {
  return open_fd(path, O_RDWR | O_CREAT | O_TRUNC, status);
}

}  // namespace qz
