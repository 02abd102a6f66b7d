#include "runtime/os/io.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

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

IoRecordHook& record_hook() {
  static IoRecordHook h;
  return h;
}

bool recording() { return static_cast<bool>(record_hook()); }

void record(IoRecord::Kind kind, const std::string& path, const std::string& to = {}) {
  IoRecord r{kind, {}, path, to, 0, {}};
  record_hook()(r);
}

void record_file(IoRecord::Kind kind, int fd, uint64_t offset = 0, std::string_view bytes = {},
                 const std::string& path = {}) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  IoRecord r{kind, id_of(st), path, {}, offset, bytes};
  record_hook()(r);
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
  if (rc == 0 && recording()) record(IoRecord::Kind::SyncDir, dir_of(path));
  return rc;
}

// --- The SIGBUS guard over mapped stretches ------------------------------------------------------

// A stretch read_current maps at a time: big enough that mapping costs nothing per record, small
// enough that a scan's resident pages stay few.
constexpr std::size_t kStretchBytes = 1 << 20;
// Live stretches the guard can know at once (one per open data file being scanned); a read that finds
// no free place is read_at.
constexpr int kGuardPlaces = 256;

struct GuardPlace {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};  // 0 while the place holds no stretch
  std::atomic<std::size_t> length{0};
  std::atomic<bool> faulted{false};
};

GuardPlace g_places[kGuardPlaces];
struct sigaction g_previous_bus;
bool g_guard_installed = false;

void on_sigbus(int sig, siginfo_t* info, void* context) {
  // Only a fault carries an address; a SIGBUS sent by kill() has none.
  const uintptr_t at = info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (GuardPlace& p : g_places) {
    if (at == 0) break;
    const uintptr_t b = p.begin.load(std::memory_order_acquire);
    if (b == 0 || at < b) continue;
    const std::size_t len = p.length.load(std::memory_order_relaxed);
    if (at - b >= len) continue;
    // Ours: the file was cut under the stretch. Zero pages in its place let the copy finish; the
    // reader sees the mark and reads again by pread.
    ::mmap(reinterpret_cast<void*>(b), len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    p.faulted.store(true, std::memory_order_release);
    return;
  }
  // Not a stretch of ours: whoever handled SIGBUS before us does.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction) return g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(sig);
  }
  // The default action: restored, it takes the fault that repeats when this handler returns.
  ::signal(SIGBUS, SIG_DFL);
}

bool install_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    g_guard_installed = ::sigaction(SIGBUS, &sa, &g_previous_bus) == 0;
  });
  return g_guard_installed;
}

GuardPlace* claim_place() {
  for (GuardPlace& p : g_places) {
    bool expected = false;
    if (p.taken.compare_exchange_strong(expected, true)) return &p;
  }
  return nullptr;
}

// Local file systems, where a shared mapping and pread see the same page cache. Network file systems
// keep their own caching rules for mappings, so files there are always read by pread.
bool local_file_system(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x5346544eUL:  // ntfs3
    case 0x2fc12fc1UL:  // zfs
    case 0xca451a4eUL:  // bcachefs
    case 0x3153464aUL:  // jfs
      return true;
    default:
      return false;
  }
}

}  // namespace

// What read_current keeps: the stretch mapped now (if any) and where the last read ended.
struct OsFile::View {
  ~View() { unmap(); }
  void unmap() {
    if (!place) return;
    place->begin.store(0, std::memory_order_release);
    ::munmap(base, length);
    place->faulted.store(false, std::memory_order_relaxed);
    place->taken.store(false, std::memory_order_release);
    place = nullptr;
    base = nullptr;
    length = 0;
  }
  bool holds(uint64_t off, std::size_t n) const {
    return place && off >= start && off - start <= length && n <= length - (off - start);
  }

  int local = -1;  // the file system is local: -1 not yet known, else 0 or 1
  uint64_t next = UINT64_MAX;  // the offset just past the last read
  GuardPlace* place = nullptr;
  char* base = nullptr;
  uint64_t start = 0;  // the file offset of base
  std::size_t length = 0;
};

void set_io_fault_hook(IoFaultHook h) { hook() = std::move(h); }
void set_io_record_hook(IoRecordHook h) { record_hook() = std::move(h); }

OsFile::OsFile() = default;
OsFile::~OsFile() { close(); }

OsFile::OsFile(OsFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      writable_(o.writable_),
      regular_(o.regular_),
      path_(std::move(o.path_)),
      view_(std::move(o.view_)) {}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    writable_ = o.writable_;
    regular_ = o.regular_;
    path_ = std::move(o.path_);
    view_ = std::move(o.view_);
  }
  return *this;
}

int OsFile::open(const std::string& path, bool write, OsFile* out) {
  if (int f = fault(IoOp::Open, path)) return f;
  const int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  // O_NONBLOCK so that a FIFO without a writer does not hold the open; a regular file another
  // program holds a lease on answers EWOULDBLOCK then, and is opened again waiting, as ever.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno;
  struct stat st;
  const int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e) {
    ::close(fd);
    return e;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // reads and writes wait as they always did
  out->adopt(fd, write, path);
  out->regular_ = S_ISREG(st.st_mode);
  return 0;
}

namespace {

// Links followed at most on the way to a file the user names (the kernel's own limit).
constexpr int kMaxLinks = 40;
// Times a creation looks again when the name changed under it between two calls.
constexpr int kRetries = 8;

std::string join_dir(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// A link the user may follow: the user's own, or the directory owner's (who could replace any name
// in it anyway).
bool trusted_link(const struct stat& link, const std::string& path) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat dir;
  return ::stat(dir_of(path).c_str(), &dir) == 0 && dir.st_uid == link.st_uid;
}

// Makes path new (O_EXCL|O_NOFOLLOW); a regular file of the user's own in the way is removed first.
int create_new(const std::string& path, mode_t mode, int* fd) {
  for (int attempt = 0; attempt < kRetries; ++attempt) {
    *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (*fd >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EEXIST) return errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return errno;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return EEXIST;
    // A leftover of ours (a killed command's temporary): removing a name never touches another file.
    if (::unlink(path.c_str()) != 0) {
      if (errno != ENOENT) return errno;
    } else if (recording()) {
      record(IoRecord::Kind::Remove, path);
    }
  }
  return EEXIST;
}

// Opens a file the user names with these flags, following only trusted links. Each open refuses a
// link (O_NOFOLLOW), so a link planted after the name was resolved sends it back to the resolution.
int open_user_named(const std::string& path, int flags, int* fd) {
  for (int attempt = 0; attempt < kRetries; ++attempt) {
    std::string real;
    if (int e = resolve_user_named(path, &real)) return e;
    *fd = ::open(real.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (*fd >= 0) {
      struct stat st;
      if (::fstat(*fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(*fd);
        return EISDIR;
      }
      return 0;
    }
    if (errno != ELOOP && errno != EINTR) return errno;
  }
  return ELOOP;
}

}  // namespace

int resolve_user_named(const std::string& path, std::string* out) {
  std::string cur = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    // The link itself is held while it is judged and read, so that it cannot be swapped in between.
    const int fd = ::open(cur.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) return errno;
      *out = cur;  // to be created
      return 0;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (!S_ISLNK(st.st_mode)) {
      ::close(fd);
      *out = cur;
      return 0;
    }
    if (!trusted_link(st, cur)) {
      ::close(fd);
      return ELOOP;
    }
    char buf[4096];
    const ssize_t n = ::readlinkat(fd, "", buf, sizeof buf);
    const int e = errno;
    ::close(fd);
    if (n < 0) return e;
    if (static_cast<std::size_t>(n) >= sizeof buf) return ENAMETOOLONG;
    const std::string target(buf, static_cast<std::size_t>(n));
    cur = !target.empty() && target.front() == '/' ? target : join_dir(dir_of(cur), target);
  }
  return ELOOP;
}

int OsFile::create(const std::string& path, CreatePolicy policy, OsFile* out, const std::string& mode_of) {
  if (int f = fault(IoOp::Create, path)) return f;
  int fd = -1;
  int e = 0;
  switch (policy) {
    case CreatePolicy::Private: e = create_new(path, 0600, &fd); break;
    case CreatePolicy::Replacement: {
      e = create_new(path, 0666, &fd);
      break;
    }
    case CreatePolicy::UserNamed: e = open_user_named(path, O_RDWR | O_CREAT | O_TRUNC, &fd); break;
  }
  if (e) return e;
  if (recording()) record_file(IoRecord::Kind::Create, fd, 0, {}, path);
  out->adopt(fd, true, path);
  if (policy == CreatePolicy::Replacement && !mode_of.empty()) out->take_mode_of(mode_of);
  return 0;
}

int OsFile::open_append(const std::string& path, OsFile* out, Appending who) {
  if (int f = fault(IoOp::Create, path)) return f;
  int fd = -1;
  struct stat before;
  const bool made = recording() && ::stat(path.c_str(), &before) != 0;  // a trusted link is followed, as below
  if (int e = open_user_named(path, O_WRONLY | O_CREAT | O_APPEND, &fd)) return e;
  if (made) record_file(IoRecord::Kind::Create, fd, 0, {}, path);
  struct stat st;
  if (who == Appending::Unnamed && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
    ::close(fd);
    return EEXIST;  // what is written there would be another user's to read
  }
  out->adopt(fd, true, path);
  return 0;
}

void OsFile::adopt(int fd, bool write, const std::string& path) {
  close();
  fd_ = fd;
  writable_ = write;
  regular_ = true;
  path_ = path;
}

void OsFile::close() {
  view_.reset();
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

int OsFile::read_current(uint64_t off, void* buf, std::size_t n, std::size_t* got) {
  if (!view_) view_ = std::make_unique<View>();
  View& v = *view_;
  const bool onward = off == v.next;
  v.next = off + n;
  if (v.holds(off, n) || (onward && map_stretch(off, n))) {
    *got = 0;
    if (int f = fault(IoOp::Read, path_)) return f;
    std::memcpy(buf, v.base + (off - v.start), n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!v.place->faulted.load(std::memory_order_acquire)) {
      *got = n;
      return 0;
    }
    v.unmap();  // the file was cut under the stretch: pread tells what is there now
  }
  return read_at(off, buf, n, got);
}

const char* OsFile::view_current(uint64_t off, std::size_t n) {
  if (!view_) view_ = std::make_unique<View>();
  View& v = *view_;
  const bool onward = off == v.next;
  v.next = off + n;
  if (!(v.holds(off, n) || (onward && map_stretch(off, n)))) return nullptr;
  if (fault(IoOp::Read, path_)) return nullptr;  // read_current meets the same fault and reports it
  return v.base + (off - v.start);
}

bool OsFile::view_intact() const {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return view_ && view_->place && !view_->place->faulted.load(std::memory_order_acquire);
}

void OsFile::drop_view() {
  if (view_) view_->unmap();
}

bool OsFile::view_mapped() const { return view_ && view_->place; }

// Maps the stretch that starts at the page holding off, up to the file's length now; false (and no
// stretch) when that cannot cover [off, off + n) or mapping is not to be used here.
bool OsFile::map_stretch(uint64_t off, std::size_t n) {
  View& v = *view_;
  v.unmap();
  if (v.local < 0) v.local = local_file_system(fd_) ? 1 : 0;
  if (!v.local || n > kStretchBytes / 2 || !install_guard()) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t start = off / page * page;
  if (off + n > size) return false;
  const std::size_t length = static_cast<std::size_t>(std::min<uint64_t>(kStretchBytes, size - start));
  GuardPlace* place = claim_place();
  if (!place) return false;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, static_cast<off_t>(start));
  if (p == MAP_FAILED) {
    place->taken.store(false, std::memory_order_release);
    return false;
  }
  place->faulted.store(false, std::memory_order_relaxed);
  place->length.store(length, std::memory_order_relaxed);
  place->begin.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
  v.place = place;
  v.base = static_cast<char*>(p);
  v.start = start;
  v.length = length;
  return v.holds(off, n);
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
    if (recording()) record_file(IoRecord::Kind::Write, fd_, off + done, {p + done, static_cast<std::size_t>(r)});
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

int OsFile::append(const void* buf, std::size_t n) {
  if (int f = fault(IoOp::Write, path_)) return f;
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (recording()) {
      struct stat st;  // the end the bytes went to
      if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
        record_file(IoRecord::Kind::Write, fd_, static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(r),
                    {p + done, static_cast<std::size_t>(r)});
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

int OsFile::facts(FileFacts* out) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  out->size = static_cast<uint64_t>(st.st_size);
  out->dev = static_cast<uint64_t>(st.st_dev);
  out->ino = static_cast<uint64_t>(st.st_ino);
  out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

int OsFile::touch() {
  if (int f = fault(IoOp::Write, path_)) return f;
  return ::futimens(fd_, nullptr) == 0 ? 0 : errno;
}

int OsFile::truncate(uint64_t length) {
  if (int f = fault(IoOp::Truncate, path_)) return f;
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return errno;
  if (recording()) record_file(IoRecord::Kind::Truncate, fd_, length);
  return 0;
}

int OsFile::sync() {
  if (int f = fault(IoOp::Sync, path_)) return f;
  if (::fdatasync(fd_) != 0) return errno;
  if (recording()) record_file(IoRecord::Kind::Sync, fd_);
  return 0;
}

void OsFile::write_behind(uint64_t off, uint64_t len) {
  if (fd_ >= 0) ::sync_file_range(fd_, static_cast<off_t>(off), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
}

int OsFile::take_mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  return ::fchmod(fd_, st.st_mode & 0777) == 0 ? 0 : errno;
}

bool OsFile::same_as_path() const {
  FileFacts f;
  return facts(&f) == 0 && same_file(path_, f.id());
}

namespace {

struct flock lock_range(short type, uint64_t start, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

}  // namespace

LockResult OsFile::lock(uint64_t start, uint64_t length, bool write) {
  if (fd_ < 0) return LockResult::Failed;
  if (int f = fault(IoOp::Lock, path_)) return f == EAGAIN ? LockResult::Busy : LockResult::Failed;
  struct flock fl = lock_range(write ? F_WRLCK : F_RDLCK, start, length);
  if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return LockResult::Granted;
  return (errno == EAGAIN || errno == EACCES) ? LockResult::Busy : LockResult::Failed;
}

void OsFile::unlock(uint64_t start, uint64_t length) {
  if (fd_ < 0) return;
  struct flock fl = lock_range(F_UNLCK, start, length);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

LockResult OsFile::probe_lock(uint64_t start, uint64_t length, bool write) const {
  if (fd_ < 0) return LockResult::Failed;
  if (int f = fault(IoOp::Lock, path_)) return f == EAGAIN ? LockResult::Busy : LockResult::Failed;
  struct flock fl = lock_range(write ? F_WRLCK : F_RDLCK, start, length);
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return LockResult::Failed;
  return fl.l_type == F_UNLCK ? LockResult::Granted : LockResult::Busy;
}

bool file_id(const std::string& path, FileId* out, Links links) {
  struct stat st;
  const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0 || S_ISLNK(st.st_mode)) return false;
  *out = id_of(st);
  return true;
}

bool path_facts(const std::string& path, FileFacts* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  out->size = static_cast<uint64_t>(st.st_size);
  out->dev = static_cast<uint64_t>(st.st_dev);
  out->ino = static_cast<uint64_t>(st.st_ino);
  out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool same_file(const std::string& path, const FileId& id, Links links) {
  FileId now;
  return file_id(path, &now, links) && now == id;
}

bool same_file(const std::string& a, const std::string& b) {
  FileId ia;
  return file_id(a, &ia) && same_file(b, ia);
}

namespace {

// True when the file has an extended attribute that attr_copy_fd would copy (its own test: ACLs are
// left to perm_copy_fd, and /etc/xattr.conf names what is never copied).
bool has_copied_attributes(int fd) {
  std::vector<char> names;
  for (int attempt = 0; attempt < kRetries; ++attempt) {
    const ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n <= 0) return false;
    names.resize(static_cast<std::size_t>(n));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
    names.clear();
  }
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    if (attr_copy_check_permissions(names.data() + at, nullptr)) return true;
  return false;
}

bool has_extended_acl(int fd) { return ::acl_extended_fd(fd) == 1; }

// One part given: the hook first, then the call (0 or -1 with errno).
template <typename Call>
bool give(IoOp op, const std::string& path, Call call) {
  if (fault(op, path)) return false;
  return call() == 0;
}

}  // namespace

int writers_of(const OsFile& f, Writers* out) {
  *out = Writers();
  struct stat st;
  if (::fstat(f.descriptor(), &st) != 0) return errno;
  out->owner = st.st_uid;
  out->group = st.st_gid;
  out->others_write = (st.st_mode & S_IWOTH) != 0;
  out->group_writes = (st.st_mode & S_IWGRP) != 0;  // without an ACL; with one, the mask
  if (!has_extended_acl(f.descriptor())) return 0;
  acl_t acl = ::acl_get_fd(f.descriptor());
  if (!acl) return errno;
  bool mask = true, owning_group = false;
  std::vector<uint32_t> users, groups;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t perms;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &perms) != 0) continue;
    const bool writes = ::acl_get_perm(perms, ACL_WRITE) == 1;
    auto qualifier = [&entry] {
      void* q = ::acl_get_qualifier(entry);
      const uint32_t id = q ? *static_cast<const uint32_t*>(q) : 0;
      if (q) ::acl_free(q);
      return id;
    };
    switch (tag) {
      case ACL_GROUP_OBJ: owning_group = writes; break;
      case ACL_MASK: mask = writes; break;
      case ACL_OTHER: out->others_write = writes; break;
      case ACL_USER: if (writes) users.push_back(qualifier()); break;
      case ACL_GROUP: if (writes) groups.push_back(qualifier()); break;
      default: break;
    }
  }
  ::acl_free(acl);
  out->group_writes = owning_group && mask;
  if (mask) {
    out->users = std::move(users);
    out->groups = std::move(groups);
  }
  return 0;
}

int keep_access(const std::string& of, const std::string& onto, unsigned parts, AccessKept* out) {
  *out = AccessKept();
  const int dst = ::open(onto.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (dst < 0) return errno;
  struct stat now;
  const int e = ::fstat(dst, &now) != 0 ? errno : S_ISREG(now.st_mode) ? 0 : ELOOP;
  if (e) {
    ::close(dst);
    return e;
  }
  out->id = id_of(now);
  const int src = ::open(of.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat old;
  if (src < 0 || ::fstat(src, &old) != 0) {
    if (errno != ENOENT) out->lost = parts;  // there, but what it has cannot be read
    if (src >= 0) ::close(src);
    ::close(dst);
    return 0;
  }
  unsigned& lost = out->lost;
  const bool owner = (parts & kAccessOwner) && old.st_uid != now.st_uid;
  const bool group = (parts & kAccessGroup) && old.st_gid != now.st_gid;
  if ((owner || group) && !give(IoOp::Owner, onto, [&] {
        return ::fchown(dst, owner ? old.st_uid : static_cast<uid_t>(-1), group ? old.st_gid : static_cast<gid_t>(-1));
      })) {
    // Only root may give a file away; a user may still give it a group of their own.
    if (owner) lost |= kAccessOwner;
    if (group && (!owner || ::fchown(dst, static_cast<uid_t>(-1), old.st_gid) != 0)) lost |= kAccessGroup;
  }
  // A change of owner may have cleared the set-id bits: the mode is compared after it.
  if ((parts & kAccessMode) && ::fstat(dst, &now) == 0 && (now.st_mode & 07777) != (old.st_mode & 07777) &&
      !give(IoOp::Mode, onto, [&] { return ::fchmod(dst, old.st_mode & 07777); }))
    lost |= kAccessMode;
  // The new file may have an ACL of its own, from the directory's default ACL: the old one's
  // (extended or not) takes its place.
  if ((parts & kAccessAcl) && (has_extended_acl(src) || has_extended_acl(dst)) &&
      !give(IoOp::Acl, onto, [&] { return ::perm_copy_fd(of.c_str(), src, onto.c_str(), dst, nullptr); }))
    lost |= kAccessAcl;
  if ((parts & kAccessAttributes) && has_copied_attributes(src) &&
      !give(IoOp::Attributes, onto, [&] { return ::attr_copy_fd(of.c_str(), src, onto.c_str(), dst, nullptr, nullptr); }))
    lost |= kAccessAttributes;
  ::close(src);
  ::close(dst);
  return 0;
}

int os_rename(const std::string& from, const std::string& to) {
  if (int f = fault(IoOp::Rename, to)) return f;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  if (recording()) record(IoRecord::Kind::Rename, from, to);
  return sync_dir(to);
}

int os_replace(const std::string& from, const std::string& to) {
  if (int f = fault(IoOp::Rename, to)) return f;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return ELOOP;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  if (recording()) record(IoRecord::Kind::Rename, from, to);
  return sync_dir(to);
}

std::string create_error_text(int err) {
  switch (err) {
    case EEXIST: return "a link or another user's file is in the way";
    case ELOOP: return "another user's symbolic link, not followed";
    default: return std::strerror(err);
  }
}

int os_link(const std::string& from, const std::string& to) {
  if (int f = fault(IoOp::Rename, to)) return f;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (recording()) record(IoRecord::Kind::Link, from, to);
  return 0;
}

int os_sync_dir(const std::string& path) {
  if (int f = fault(IoOp::Sync, dir_of(path))) return f;
  const int e = sync_dir(path);
  return e == EINVAL ? 0 : e;  // a file system that cannot sync a directory keeps its names its own way
}

int os_remove(const std::string& path) {
  if (int f = fault(IoOp::Remove, path)) return f;
  if (::unlink(path.c_str()) != 0) return errno;
  if (recording()) record(IoRecord::Kind::Remove, path);
  return 0;
}

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace qz
