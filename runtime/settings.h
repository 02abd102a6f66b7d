// The run time's SET options: one struct, owned by the Runtime, read by the console and the engine.
// Defaults are the run time's own; the shell's start-up switches confirm on, exclusive off and the
// insert indicator off.
#pragma once

#include <string>

#include "runtime/value/codepage.h"
#include "runtime/value/date.h"

namespace qz {

struct Settings {
  bool confirm = false;           // typing past the end of an input field does not leave it
  bool exclusive = true;          // opens without an explicit request are exclusive
  bool insert_indicator = true;   // READ writes "<insert>" at row 0, column 60 in insert mode
  bool deleted = false;           // navigation passes over records marked deleted
  int decimals = 2;               // decimals of a division's result
  std::string default_dir;        // where files are sought first; empty: the current directory
  std::string path;               // further directories, separated by blanks, ';' or ','
  NamedCodePage codepage;         // of files that name none (QZRIX_CODEPAGE; 437 when unset)
  bool codepage_set = false;      // QZRIX_CODEPAGE was given: a file that names none is read in it,
                                  // never in what its bytes look like (WorkArea::codepage)
  DateStyle dates;                // SET CENTURY and SET EPOCH: how dates are shown and typed
  bool keep_case = false;         // SET KEEPCASE: text in quotes on a command line keeps its case
  std::string mount_table;        // not a SET option: the mount table a file's share is judged by
                                  // (runtime/os/mounts.h); empty: the system's
};

}  // namespace qz
