// Whose markers count. The rename set's marker (rename_set.h) and the change marks beside an index
// (index_mark.h) lie beside the files they speak for, in directories other users may write (a group
// share, a sticky directory like /tmp), and what they say steers what the shell does: finish a set of
// renames, call an index stale, clear a mark. A marker that someone could have made or changed who
// may not change the file itself must steer nobody.
//
// The rule. The file is the one the marker speaks for (the data file of a rename set, the index of a
// change mark). A marker counts when all of these hold:
//   1. It is a regular file under its name: never a link, nor another kind of file.
//   2. Its owner may change the file: this user, root, the file's owner; or a colleague: the
//      marker's group is one the file lets write it (its own group while that may write it, or a
//      group its ACL names), or the file's ACL names the owner as one who may write it, or anyone
//      may write the file. (A user can give a file only a group they are in; the marks of a shared
//      file take its group, mode and ACL, so a colleague's marks carry the file's group.)
//   3. Nobody else may write it: each write its mode and ACL grant (to its owning group, to
//      others, to a named user or group) the file grants to the same users as well.
// So the users who share a file in a group see each other's marks, and a user outside the group
// cannot steer them. When the file cannot be looked at, only this user's and root's markers, open to
// nobody else, count. (A directory that anyone may write and that gives new files its own group, by
// its set-group-ID bit, lets anyone make files of that group: it is no place for a group's files.)
//
// A marker that does not count is ignored: it never blocks an open, never makes an index stale,
// nothing is read from it, written to it or cleared in it, and the user is told once
// (Notice::Kind::kMarkerIgnored). (It still holds its name: a set of renames of the user's own puts
// its marker in its place where the directory lets the user, and is refused where it does not.)
#pragma once

#include <string>

#include "runtime/db/status.h"
#include "runtime/os/io.h"

namespace qz {

enum class MarkerTrust {
  kCounts,
  kNotRegular,    // a link or another kind of file under the marker's name (rule 1)
  kStranger,      // made by a user who may not change the file (rule 2)
  kOpenToOthers,  // writable by users the file does not let write it (rule 3)
};

// The rule, for who may write the marker and who may write its file (nullptr: the file could not be
// looked at). this_user is the user who asks (the effective user).
MarkerTrust judge_marker(const Writers& marker, const Writers* file, uint32_t this_user);
// The marker marker has open (opened under its name, never through a link) judged for the file at
// file_path, as this process's user.
MarkerTrust judge_marker(const OsFile& marker, const std::string& file_path);

// What the open of a file says of the marker at marker_path it ignores (why is not kCounts): the
// detail names the marker's whole path and why, so that the shell says it once a session each.
Notice ignored_marker(const std::string& marker_path, MarkerTrust why);

}  // namespace qz
