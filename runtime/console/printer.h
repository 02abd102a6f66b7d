// The printer: a spool file. Its name is the environment variable QZRIX_PRINTER, else PRN.TXT in the
// current directory; it is opened for appending at the first output and kept open. A symbolic link in
// its place is followed only when it is the user's own (or the directory owner's), so a neighbour's
// link cannot send the print-out into another file; and the spool is written only into a file the
// user owns or creates (a device named by QZRIX_PRINTER is taken as it is): another user's PRN.TXT in
// a shared directory is refused, so that the neighbour does not read what was printed. Positioned output
// moves the print head with line feeds and blanks (a row above the head's row starts a new page first);
// a page eject writes a form feed and puts the head at row 0, column 0. Negative positions count as 0.
#pragma once

#include <string>
#include <string_view>

#include "runtime/os/io.h"

namespace qz {

class Printer {
 public:
  // path empty: decided at first output as above.
  explicit Printer(std::string path = {});
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Writes bytes at (row, col) of the page. Returns false when the spool file cannot be written.
  bool say(int row, int col, std::string_view bytes);
  // Writes bytes at the head, then (line) a line end.
  bool write(std::string_view bytes);
  bool line(std::string_view bytes);
  bool eject();
  int row() const { return row_; }
  int col() const { return col_; }
  const std::string& path() const { return path_; }
  // Why the last output failed: EEXIST when the spool is another user's file, else the errno.
  int error() const { return error_; }

 private:
  bool open();
  bool put(std::string_view bytes);
  std::string path_;
  OsFile file_;
  int row_ = 0;
  int col_ = 0;
  int error_ = 0;
};

}  // namespace qz
