#include "runtime/os/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qz {

namespace {

IoFaultHook& hook() {
  static IoFaultHook h;
  return h;
}

int fault(IoOp op, const std::string& path) {
  IoFaultHook& h = hook();
  return h ? h(op, path) : 0;
}

std::string dir_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int sync_dir(const std::string& path) {
  int fd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

}  // namespace

void set_io_fault_hook(IoFaultHook h) { hook() = std::move(h); }

OsFile::~OsFile() { close(); }

OsFile::OsFile(OsFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), writable_(o.writable_), path_(std::move(o.path_)) {}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    writable_ = o.writable_;
    path_ = std::move(o.path_);
  }
  return *this;
}

int OsFile::open(const std::string& path, bool write, OsFile* out) {
  if (int f = fault(IoOp::Open, path)) return f;
  int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  out->close();
  out->fd_ = fd;
  out->writable_ = write;
  out->path_ = path;
  return 0;
}

int OsFile::create(const std::string& path, OsFile* out) {
  if (int f = fault(IoOp::Create, path)) return f;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  out->close();
  out->fd_ = fd;
  out->writable_ = true;
  out->path_ = path;
  return 0;
}

void OsFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int OsFile::read_at(uint64_t off, void* buf, std::size_t n, std::size_t* got) const {
  *got = 0;
  if (int f = fault(IoOp::Read, path_)) return f;
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    ssize_t r = ::pread(fd_, p + *got, n - *got, static_cast<off_t>(off + *got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return 0;
}

int OsFile::write_at(uint64_t off, const void* buf, std::size_t n) {
  if (int f = fault(IoOp::Write, path_)) return f;
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

int OsFile::size(uint64_t* out) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *out = static_cast<uint64_t>(st.st_size);
  return 0;
}

int OsFile::truncate(uint64_t length) {
  if (int f = fault(IoOp::Truncate, path_)) return f;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int OsFile::sync() {
  if (int f = fault(IoOp::Sync, path_)) return f;
  return ::fdatasync(fd_) == 0 ? 0 : errno;
}

bool OsFile::same_as_path() const {
  struct stat a, b;
  if (::fstat(fd_, &a) != 0 || ::stat(path_.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

LockResult OsFile::lock(uint64_t start, uint64_t length, bool write) {
  if (fd_ < 0) return LockResult::Failed;
  if (int f = fault(IoOp::Lock, path_)) return f == EAGAIN ? LockResult::Busy : LockResult::Failed;
  struct flock fl = {};
  fl.l_type = write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return LockResult::Granted;
  return (errno == EAGAIN || errno == EACCES) ? LockResult::Busy : LockResult::Failed;
}

void OsFile::unlock(uint64_t start, uint64_t length) {
  if (fd_ < 0) return;
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

int os_rename(const std::string& from, const std::string& to) {
  if (int f = fault(IoOp::Rename, to)) return f;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return sync_dir(to);
}

int os_remove(const std::string& path) {
  if (int f = fault(IoOp::Remove, path)) return f;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace qz
