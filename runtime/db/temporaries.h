// Temporaries: the files a tool makes for itself under fixed names beside the files it works on (the
// structure tools' structure file, the structure rebuild's new data, memo and index files), and how
// one that a killed run left behind is told from one being written, so that the next user who opens
// a file there removes it.
//
// A temporary is held from its creation until it is removed or renamed into place: each holder keeps
// a read lock on the temporary's byte (locks.h: kTemporaryByte). create_temporary takes the first hold
// as it makes the file; a TemporaryHold takes more and keeps them until it is released, so a tool
// keeps holding what the engine made for it, the hold passing from one to the other with no moment
// free. An open of the temporary (the open-mode byte its data file's opens lock) counts as a hold as
// well. A temporary with neither was left by a writer that is gone.
//
// Leftovers are removed by remove_left_temporaries, which the shell calls when it opens a file: each
// fixed name in a directory whose file is a regular file that nobody holds, that no unfinished rename
// set there has still to move (rename_set.h), and that this user may remove (their own file, or the
// directory lets them), goes; so does the file being made beside it under its name with ".new~" by
// the same rule, and a data file's .cpg goes with its data file. A user who may not read a temporary
// cannot tell whether it is held, and leaves it.
#pragma once

#include <string>
#include <vector>

#include "runtime/os/io.h"

namespace qz {

// Creates path under the policy (io.h: OsFile::create; mode_of for Replacement) and takes the first
// hold. A sweep that removed it the moment it was made (before the hold) makes it be made again. An
// errno, 0 on success.
int create_temporary(const std::string& path, CreatePolicy policy, OsFile* out, const std::string& mode_of = {});

// True when someone holds the temporary f has open, or has it open (as a data file is): it is being
// written, or is in use. A lock of f's own does not count.
bool temporary_held(const OsFile& f);

// Holds on temporaries, kept until release() or the end of the object.
class TemporaryHold {
 public:
  // Holds the temporary at path, which this process holds already (so that it cannot go meanwhile).
  // An errno, 0 on success.
  int add(const std::string& path);
  void release() { files_.clear(); }

 private:
  std::vector<OsFile> files_;
};

// Removes from dir the leftovers among names (plain names of files in dir), as the top of this file
// says.
void remove_left_temporaries(const std::string& dir, const std::vector<std::string>& names);

}  // namespace qz
