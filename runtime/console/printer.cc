/*
 * Turns positioned output into bytes appended to a spool file. All output passes through put,
 * which opens the file on demand. row_ and col_ advance only after put succeeds, so a failed say
 * leaves the head after the last piece written.
 */
#include "runtime/console/printer.h"

#include <algorithm>
#include <cstdlib>

namespace qz {

Printer::Printer(std::string path) : path_(std::move(path)) {}

bool Printer::open() {
  if (file_.is_open()) return true;
  if (path_.empty()) {
    // An empty variable counts as unset. The name chosen stays in path_, so later changes to the
    // environment have no effect.
    const char* env = std::getenv("QZRIX_PRINTER");
    path_ = env && *env ? env : "PRN.TXT";
  }
  error_ = OsFile::open_append(path_, &file_, OsFile::Appending::Unnamed);
  return error_ == 0;
}

bool Printer::put(std::string_view bytes) {
  if (!open()) return false;
  if (bytes.empty()) return true;
  error_ = file_.append(bytes.data(), bytes.size());
  return error_ == 0;
}

bool Printer::say(int row, int col, std::string_view bytes) {
  if (row < 0) row = 0;
  if (col < 0) col = 0;
  if (row < row_ && !eject()) return false;
  // The head moves by line ends and blanks, written in pieces so that a far position never needs
  // the whole run in memory.
  constexpr int kChunk = 512;
  static const std::string kLineEnds = [] {
    std::string s;
    for (int i = 0; i < kChunk; ++i) s += "\r\n";
    return s;
  }();
  static const std::string kBlanks(kChunk, ' ');
  // From row 0 to row 1300 this writes 512, 512 and 276 line ends, two bytes each.
  while (row_ < row) {
    const int n = std::min(kChunk, row - row_);
    if (!put(std::string_view(kLineEnds).substr(0, 2 * static_cast<std::size_t>(n)))) return false;
    row_ += n;
    col_ = 0;
  }
  // A carriage return goes left without leaving the row: from column 20 to 5 it writes "\r", then
  // five blanks.
  if (col < col_) {
    if (!put("\r")) return false;
    col_ = 0;
  }
  while (col_ < col) {
    const int n = std::min(kChunk, col - col_);
    if (!put(std::string_view(kBlanks).substr(0, static_cast<std::size_t>(n)))) return false;
    col_ += n;
  }
  return write(bytes);
}

bool Printer::write(std::string_view bytes) {
  if (!put(bytes)) return false;
  // Columns are counted in bytes.
  col_ += static_cast<int>(bytes.size());
  return true;
}

bool Printer::line(std::string_view bytes) {
  if (!write(bytes) || !put("\r\n")) return false;
  ++row_;
  col_ = 0;
  return true;
}

bool Printer::eject() {
  if (!put("\f")) return false;
  row_ = 0;
  col_ = 0;
  return true;
}

}  // namespace qz
