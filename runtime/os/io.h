// The one OS seam for file I/O and locks. Every byte the engine reads or writes and every lock it takes
// goes through OsFile or the free functions below, so that a test can make the Nth call fail (or stop
// the process there) through the fault hook and check what survives, or hear every change through the
// recording hook and build the files again as a power cut would have left them.
//
// Results are errno values: 0 is success. Locks are open-file-description locks (F_OFD_SETLK): two
// OsFiles on one file conflict like two users even inside one process, and closing one OsFile drops only
// its own locks.
//
// Mapped reads (read_current). A reader that must see other programs' changes reads the file again at
// every step; a system call per step is most of the cost of a scan. read_current reads through a
// read-only MAP_SHARED mapping of a stretch of the file instead. On a local file system a mapping shows
// the page cache itself, so each copy out of it gives the file's current bytes, exactly as pread would.
// The rules that keep it safe:
//   - A stretch is mapped only while reads run forward one after the other (a scan), only on a local
//     file system, and never past the length fstat reports at that moment. Everything else (a jump,
//     a network file system, a failed mmap, more mappings than the guard keeps) is read_at.
//   - A file that another program cuts shorter leaves mapped pages past its end: touching one raises
//     SIGBUS. A process-wide SIGBUS guard, installed with the first mapping, knows every live stretch;
//     a fault inside one swaps the stretch for zero pages (so the copy finishes) and marks it; the
//     read then gives the stretch up and reads again by pread, which sees the file as it now is. A
//     fault anywhere else goes to the handler that was there before (by default, the end; in the
//     program, the terminal's crash handler, which is installed before any file is read). Only the
//     page that holds the new end does not fault: past the end it shows the zeros the system fills
//     it with, where pread would read short.
//   - drop_view() gives the stretch up; the owner calls it when the file's length may have moved, so
//     the next stretch is mapped against a fresh length.
//
// Creating files in shared directories. Offices keep their files in directories that several users
// can write, so a name may already be taken by a neighbour's file or symbolic link when the shell comes
// to create it. Every creation says which kind of file it makes (CreatePolicy):
//   - The shell's own files (temporaries, rebuilt files before they are renamed into place, the rename
//     marker) are made new, never through an existing name: O_CREAT|O_EXCL|O_NOFOLLOW. A leftover of
//     the user's own (a regular file that this user owns, not a link) is removed and made again;
//     anything else in the way (a link, another user's file, a directory) is refused with EEXIST.
//   - Files the user names (COPY TO, INDEX ON ... TO, the printer spool, a redirection) are replaced
//     or appended to, and a symbolic link is followed only when it can be trusted: it belongs to the
//     user, or to the owner of the directory that holds it (the rule the kernel applies in sticky
//     directories). An untrusted link is refused with ELOOP. Only the last component of the name is
//     looked at; directories on the way are taken as they are.
//   - A rebuilt file goes in place of the old one only by os_replace, which refuses (ELOOP) to rename
//     anything but a regular file: a link never takes a data file's name.
//
// Who may use a file. A rebuilt file is a new file: it belongs to whoever made it, in their group.
// Before it goes in place, keep_access gives it what the file it replaces has (AccessPart): the owner
// and the group (fchown: root may give a file to anyone; a user may set only a group they belong to),
// the mode, the access-control list and the other extended attributes (copied by the system's own
// libraries, libacl's perm_copy_fd and libattr's attr_copy_fd, so that what they know of each file
// system is ours too).
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {

// Owner, Mode, Acl and Attributes: keep_access giving a file one part of who may use it.
enum class IoOp { Open, Create, Read, Write, Sync, Truncate, Rename, Remove, Lock, Owner, Mode, Acl, Attributes };

// Called before every operation with the operation and the file's path. A nonzero result makes the
// operation fail with that errno (a hook may also end the process, which is how kill tests stop a
// rebuild at its Nth write). An empty hook (the default) lets everything through.
using IoFaultHook = std::function<int(IoOp op, const std::string& path)>;
void set_io_fault_hook(IoFaultHook hook);

// Recording (for tests): after each change to the files that succeeded, the recording hook hears what
// it was, so that a test can build the files again as a power cut during a command could have left
// them. The disk keeps a file's writes once a sync of that file returned, and a directory's names
// once a sync of that directory did; anything later it may keep or lose, a write in part. Set from
// one thread while no file is changed; it is then called from whichever thread made the change (an
// index build writes from several). An empty hook (the default) costs nothing.
struct IoRecord;
using IoRecordHook = std::function<void(const IoRecord& change)>;
void set_io_record_hook(IoRecordHook hook);

enum class LockResult { Granted, Busy, Failed };

// What a file is whatever names it has: its device and inode numbers.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};
inline FileId id_of(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

// One change as the recording hook hears it.
struct IoRecord {
  enum class Kind {
    Write,     // bytes written at offset into file
    Truncate,  // file cut (or grown) to offset bytes
    Sync,      // file's writes are on the disk (fdatasync returned)
    SyncDir,   // the names in directory path are on the disk (fsync of the directory returned)
    Create,    // path names file, made new or emptied
    Rename,    // path's file is now named to (what to named is gone)
    Link,      // path's file is also named to
    Remove,    // path names nothing
  };
  Kind kind;
  FileId file;             // Write, Truncate, Sync, Create
  std::string path;        // Create, Rename, Link, Remove; SyncDir: the directory
  std::string to;          // Rename, Link
  uint64_t offset = 0;     // Write: where the bytes go; Truncate: the new length
  std::string_view bytes;  // Write (valid during the call)
};

// Whether a name that is a symbolic link stands for the file it leads to (as an open takes it), or
// for no file at all (where a link must never be mistaken for a file of the shell's own).
enum class Links { Follow, Refuse };

// The identity of the file path names; false when it names none (with Links::Refuse, a link too).
bool file_id(const std::string& path, FileId* out, Links links = Links::Follow);
// True when path names the file of id at this moment.
bool same_file(const std::string& path, const FileId& id, Links links = Links::Follow);
// True when a and b name one file (under two names, or one through a link); false when either names
// none.
bool same_file(const std::string& a, const std::string& b);

// What fstat tells of an open file.
struct FileFacts {
  uint64_t size = 0;
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t mtime_ns = 0;  // last modification, nanoseconds since the epoch
  FileId id() const { return {dev, ino}; }
};

// What stat tells of the file path names (links followed); false when it names none.
bool path_facts(const std::string& path, FileFacts* out);

enum class CreatePolicy {
  // A file of the shell's own that nobody else reads (XDBFQZR.TXT, the structure editor's files,
  // CREATE's name.TMP): made new as the top of this file says, mode 0600.
  Private,
  // A file of the shell's own that takes the place of a shared one (NAME.new~, the rename marker):
  // made new the same way, with the permission bits of the file it will replace (mode_of) when that
  // exists, else 0666 less the umask, so that the other users keep the access they had.
  Replacement,
  // A file the user names: emptied when it exists, else created (0666 less the umask); a symbolic
  // link is followed only when trusted (see the top of this file).
  UserNamed,
};

// The errors an open for writing gives a file this user may read but not write: its mode or owner
// (EACCES), a read-only file system (EROFS), a file the system keeps from changes (EPERM: immutable,
// append-only). Such a file is opened again read-only.
inline bool write_denied(int err) { return err == EACCES || err == EROFS || err == EPERM; }

class OsFile {
 public:
  OsFile();
  ~OsFile();
  OsFile(OsFile&& o) noexcept;
  OsFile& operator=(OsFile&& o) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file, read-write when write is true (else read-only); a directory is EISDIR.
  // The open itself never waits: a FIFO without a writer opens at once (its reads then wait as
  // always). Whether it is a regular file is regular().
  static int open(const std::string& path, bool write, OsFile* out);
  // Creates path read-write under the policy (see CreatePolicy). mode_of: for Replacement, the file
  // whose permission bits the new one takes. EEXIST: a name of someone else's is in the way (Private,
  // Replacement); ELOOP: an untrusted link (UserNamed).
  static int create(const std::string& path, CreatePolicy policy, OsFile* out, const std::string& mode_of = {});
  // Opens a file for appending (every write goes to its end, whatever the offset), creating it when
  // missing; links as UserNamed. A file the user did not name (the default spool) is opened only when
  // it is the user's own or new: another owner's regular file there is refused with EEXIST (devices
  // and pipes are taken as they are).
  enum class Appending { Named, Unnamed };
  static int open_append(const std::string& path, OsFile* out, Appending who = Appending::Named);

  bool is_open() const { return fd_ >= 0; }
  // The descriptor, for handing the file to a child process as its output; -1 when closed.
  int descriptor() const { return fd_; }
  bool writable() const { return writable_; }
  // False when open() found no regular file there (a FIFO, a device, a socket); true for files
  // create() makes.
  bool regular() const { return regular_; }
  const std::string& path() const { return path_; }
  // After this file was renamed: the name it now goes by.
  void renamed(std::string path) { path_ = std::move(path); }
  void close();

  // Reads up to n bytes at off; *got is what was read (less than n only at the end of the file).
  int read_at(uint64_t off, void* buf, std::size_t n, std::size_t* got) const;
  // The same, through the mapped stretch when the reads run forward (see the top of this file). It
  // gives what read_at would give at this moment (a file cut shorter aside, as said there); only the
  // cost differs.
  int read_current(uint64_t off, void* buf, std::size_t n, std::size_t* got);
  // The bytes [off, off + n) that read_current would copy, in place: a pointer into the mapped
  // stretch (the next one is mapped when the reads run forward), or nullptr where read_current would
  // read by pread (then read them so). Valid until the next call on this file; they are the file's
  // bytes only if view_intact() is still true after they were looked at (a file cut shorter under the
  // stretch shows zeros there instead: read them again with read_current).
  const char* view_current(uint64_t off, std::size_t n);
  bool view_intact() const;
  // Gives the mapped stretch up, if any.
  void drop_view();
  // True while a stretch is mapped (for tests: mapping is not used on every file system).
  bool view_mapped() const;
  // Writes all n bytes at off.
  int write_at(uint64_t off, const void* buf, std::size_t n);
  // Writes all n bytes at the end of a file opened by open_append (a device or a pipe too).
  int append(const void* buf, std::size_t n);
  int size(uint64_t* out) const;
  int facts(FileFacts* out) const;
  // Sets the modification time to now (a write as the fault hook sees it).
  int touch();
  int truncate(uint64_t length);
  int sync();
  // Starts writing [off, off + len) to the disk without waiting (a long write calls it behind itself,
  // so that the sync at its end has little left to do). A hint: nothing is reported, no fault hook.
  void write_behind(uint64_t off, uint64_t len);
  // Gives this file the permission bits of the file at path; nothing when there is none.
  int take_mode_of(const std::string& path);
  // True when the path still names the file this OsFile has open (it was not replaced by a rename).
  bool same_as_path() const;

  // One attempt, never waits. write: an exclusive (write) lock, else a shared (read) lock.
  LockResult lock(uint64_t start, uint64_t length, bool write);
  void unlock(uint64_t start, uint64_t length);
  // Whether lock() would be granted at this moment, without taking anything (F_OFD_GETLK): Busy
  // while another open holds a lock in the way. Asks for a write lock on a file opened read-only too.
  LockResult probe_lock(uint64_t start, uint64_t length, bool write) const;

 private:
  struct View;
  void adopt(int fd, bool write, const std::string& path);
  bool map_stretch(uint64_t off, std::size_t n);

  int fd_ = -1;
  bool writable_ = false;
  bool regular_ = true;
  std::string path_;
  std::unique_ptr<View> view_;  // the mapped stretch and what read_current knows; made on first use
};

// The parts of who may use a file, as bits of a set.
enum AccessPart : unsigned {
  kAccessOwner = 1u << 0,
  kAccessGroup = 1u << 1,
  kAccessMode = 1u << 2,        // the permission bits (and set-id and sticky bits)
  kAccessAcl = 1u << 3,         // the access-control list beyond the mode
  kAccessAttributes = 1u << 4,  // the other extended attributes (those libattr copies: /etc/xattr.conf)
};
constexpr unsigned kAccessAll = kAccessOwner | kAccessGroup | kAccessMode | kAccessAcl | kAccessAttributes;
// What a file of the shell's own beside a shared file takes from it (a change mark, a rename marker):
// who may use it, but not its owner, which names the writer that made it.
constexpr unsigned kAccessShared = kAccessGroup | kAccessMode | kAccessAcl;

struct AccessKept {
  unsigned lost = 0;  // the parts asked for that the file could not be given
  FileId id;          // the file that was given them
};
// Gives the file at onto, which must be a regular file (a link there is not followed: ELOOP), the
// parts of who may use it that the file at of has: the owner, group and mode where they differ, the
// ACL where either file has one beyond its mode, the attributes where the old file has some. of
// names the file as an open takes it (a link leads to its file); when it names none there is nothing
// to keep.
// The result is an errno for onto itself (nothing was given); otherwise 0, *out telling what could
// not be given (a part of the old file that cannot be read counts as not given) and which file was.
// The changes are not synced by themselves: the directory sync that follows the rename commits them
// on journaling file systems, with the rename.
int keep_access(const std::string& of, const std::string& onto, unsigned parts, AccessKept* out);

// Who may write a file: its owner and group, and whom its mode and access-control list let write it
// (the ACL's mask limiting the owning group and every named entry, as the kernel applies it). The
// owner is listed apart: whatever the mode says, the owner may give themself the right.
struct Writers {
  uint32_t owner = 0;
  uint32_t group = 0;
  bool group_writes = false;     // the owning group
  bool others_write = false;     // everyone
  std::vector<uint32_t> users;   // users a named ACL entry lets write
  std::vector<uint32_t> groups;  // groups a named ACL entry lets write
};
// Of the file f has open; an errno, 0 on success (a file system without ACLs: the mode alone).
int writers_of(const OsFile& f, Writers* out);

// Renames from over to, then syncs the directory so that the rename itself survives a crash.
int os_rename(const std::string& from, const std::string& to);
// The same for a file the shell made (a rebuilt file, a temporary) going in place of to: refused
// (ELOOP) unless from is a regular file, so that a link put in its place never takes to's name.
int os_replace(const std::string& from, const std::string& to);
int os_remove(const std::string& path);
// Makes the names in the directory that holds path durable (an fsync of the directory): a name made,
// moved or removed there survives a power cut once this returned. A file system that cannot sync a
// directory (EINVAL) is taken as it is: 0. The fault hook sees it as a sync.
int os_sync_dir(const std::string& path);
// Gives the file from a second name to, which must not exist yet (EEXIST otherwise; a link there is
// not followed). The directory is not synced. The fault hook sees it as a rename.
int os_link(const std::string& from, const std::string& to);

// Where a file the user names really is: path itself, or, when its last component is a symbolic link
// that can be trusted, where the link leads (link after link). ELOOP when a link on the way is not
// trusted or the chain is too long. The result need not exist.
int resolve_user_named(const std::string& path, std::string* out);

// The text for a failure of create, open_append, os_replace or resolve_user_named: the planted
// cases in words, others as strerror.
std::string create_error_text(int err);

// Writes all of data to a descriptor that holds no file of the engine (a terminal, a pipe, the
// standard output), retrying after signals and waiting while it would block; the fault hook does not
// see it. False when the descriptor is gone (the reader went away).
bool write_all(int fd, const char* data, std::size_t n);

}  // namespace qz
