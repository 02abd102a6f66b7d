// Renames that belong together (a rebuilt data file and its memo file put in place of the old pair):
// after a crash either none of them has happened or all of them happen, never some.
//
// The method is roll forward. Before the first rename, a marker file beside the first target (its
// name with ".ren~" added) is written and synced, naming every step and the identity (device and
// inode) of each file it moves or removes, and taken under a lock that its writer holds to the end.
// Then the steps are made and the marker removed. Whoever opens a target and finds a marker whose lock
// is free (its writer is gone) makes the steps not yet made, then removes it; a marker still locked
// means the steps are being made right now: the file is in use. A step is recognised as made by the
// identity recorded: the file it moved now at its target, the file it removes gone.
//
// Marker (text, one item a line): "QZRIX rename set", then per step "R dev ino", from, to (a rename) or
// "D dev ino", path (a removal), then "." (a marker without it was cut short before any step was made,
// and is dropped). Paths are absolute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/db/status.h"
#include "runtime/os/io.h"

namespace qz {

// A rebuilt file is written beside its target, as the target's name with ".new~" added, then put in
// place by a rename. Its writer holds the write lock on the open-mode byte of the new file from its
// creation on (for a data file, that is the exclusive open it needs once the file has its name), so
// that a new file left by a writer that was killed is told from one being written.
std::string beside(const std::string& target);
// Creates target's new file (made new as the shell's own replacement file, io.h: CreatePolicy, with
// the permission bits of mode_of, by default the target) and takes the writer's lock; a leftover of a
// killed writer is removed first. An errno value (create_error_text words it): 0 on success.
int create_beside(const std::string& target, OsFile* out, const std::string& mode_of = {});
// Removes target's new file when it is a leftover: a file whose writer is gone. One being written is
// left alone.
void remove_leftover(const std::string& target);

struct RenameStep {
  std::string from;  // the file renamed; empty for a removal
  std::string to;    // its new name, or the file removed
  // The file whose owner, group, mode, ACL and attributes from takes (io.h: keep_access); empty: to.
  // A memo file new beside an old data file takes the data file's.
  std::string like = {};
};

// Makes the steps in order, as one: from each step's from to its to (replacing what is there), or the
// removal of to when from is empty (a missing file is no fault). Every from must exist. `marker_of`
// names the file whose opens look for the marker (the main target).
//
// Before the marker is written, every file renamed is given who may use the file it replaces (its
// `like`), so that whichever set a crash leaves, its files are as usable by the same users. What a
// file could not be given does not stop the renames: it is noted in *not_kept, one notice a file
// (Notice::Kind::kAccessNotKept), the main target's first.
Status rename_together(const std::string& marker_of, const std::vector<RenameStep>& steps,
                       std::vector<Notice>* not_kept);

// One rebuilt file put in place of to by one rename, which is whole or not made by itself (no
// marker), given who may use to first as rename_together gives it.
Status replace_one(const std::string& from, const std::string& to, std::vector<Notice>* not_kept);

// Looks for a marker left beside path by a rename_together that did not finish, and finishes it.
// Ok when there was none or it is finished now; in use while its writer is still at work; an error
// when the files no longer match the marker (the marker is then left for the user to look at). A
// marker that does not count (runtime/db/marker_trust.h, path the file it speaks for) is ignored and
// left as it is: ok, its notice in *ignored.
Status finish_interrupted_renames(const std::string& path, std::vector<Notice>* ignored);

// The files that the unfinished sets whose markers lie in dir (and count) have still to move: no
// leftovers, though nobody holds them, until the next open of their target finishes the set.
std::vector<FileId> unfinished_sources(const std::string& dir);

}  // namespace qz
