// Where a file lies, and whether that place keeps sharing safe across machines.
//
// Several users are safe on one file when every machine sees the others' byte-range locks and, once it
// holds a lock, the others' writes (README, "Sharing files across machines"). Some mounts break that
// without a word: the locks stay on the client, or the client keeps serving pages it cached. This
// module reads the kernel's mount table, finds the mount a file lies on and names the mounts that are
// known to break sharing, from their type and options alone:
//
//   type           named when                          what goes wrong                       fault
//   nfs, nfs4      nolock                              locks are not sent to the server:     kLocalLocks
//                  local_lock=posix, local_lock=all    other machines never see them
//   cifs, smb3     nobrl                               the same                              kLocalLocks
//                  cache=loose                         cached pages are read after another   kLooseCache
//                                                      client's write
//                  cache=singleclient, cache=ro        the client assumes no other writes    kLooseCache
//   fuse.<name>    <name> is sshfs, gvfsd-fuse,        no lock operation to pass locks on:   kLocalLocks
//                  curlftpfs, s3fs, gcsfuse, rclone    the kernel keeps them on this machine
//
// Everything else passes: local file systems, these shares mounted with their defaults
// (local_lock=flock keeps only flock() locks local, not the byte-range locks we take), and every FUSE
// file system not listed, since one may pass locks on to its servers (glusterfs, ceph-fuse and
// others do). A table that cannot be read, or that lists no mount for the file, names nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// One line of the mount table.
struct Mount {
  std::string point;                 // where it is mounted, octal escapes (\040 a blank) decoded
  std::string type;                  // "ext4", "nfs4", "cifs", "fuse.sshfs"
  std::string source;                // "server:/export", "//host/share", "/dev/sda1"
  std::vector<std::string> options;  // the mount's own options, then the file system's
  std::optional<uint64_t> device;    // the st_dev of files on it (mountinfo's major:minor); none
                                     // from the older table, which does not give it
};

// The lines of a mount table in either layout: /proc/self/mountinfo ("36 25 0:52 / /mnt/data rw,relatime
// - nfs4 server:/data rw,vers=4.2") or /proc/self/mounts ("server:/data /mnt/data nfs4 rw,vers=4.2 0
// 0"), told apart line by line. Lines of neither shape are passed over; the order is kept (a later
// mount on the same point hides the earlier one).
std::vector<Mount> parse_mount_table(std::string_view text);

// The mount table at path; an empty path reads /proc/self/mountinfo, and /proc/self/mounts when that
// cannot be read. False when no table can be read.
bool read_mount_table(const std::string& path, std::vector<Mount>* out);

// The mount a file lies on: of the mounts whose point is real_path or a directory above it (whole
// components: /mnt/data is not above /mnt/database), one whose device is the file's (when known)
// before those that are not, then the longest point, then the last listed. nullptr when none is.
// real_path is absolute and free of links, "." and "..".
const Mount* mount_of(const std::vector<Mount>& mounts, const std::string& real_path,
                      std::optional<uint64_t> device = std::nullopt);

// What breaks sharing on a mount, as the table at the top says: the locks stay on this machine, or
// other machines' writes may go unseen.
enum class ShareFault { kNone, kLocalLocks, kLooseCache };
struct ShareJudgement {
  ShareFault fault = ShareFault::kNone;
  std::string reason;  // the option or the type that says so ("local_lock=all", "fuse.sshfs"); "" for none
  std::string mount;   // of a file's judgement with a fault: the mount's type and point ("nfs4 /mnt/data")
};
ShareJudgement judge_share(const Mount& m);

// The judgement of the mount the file at path lies on (its real path and device found here), with
// the table read from table_path as read_mount_table reads it.
ShareJudgement judge_file_share(const std::string& path, const std::string& table_path);

}  // namespace qz
