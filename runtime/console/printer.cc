#include "runtime/console/printer.h"

#include <cstdlib>

namespace qz {

Printer::Printer(std::string path) : path_(std::move(path)) {}

Printer::~Printer() {
  if (file_) std::fclose(file_);
}

bool Printer::open() {
  if (file_) return true;
  if (path_.empty()) {
    const char* env = std::getenv("QZRIX_PRINTER");
    path_ = env && *env ? env : "PRN.TXT";
  }
  file_ = std::fopen(path_.c_str(), "ab");
  return file_ != nullptr;
}

bool Printer::put(std::string_view bytes) {
  if (!open()) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return false;
  return std::fflush(file_) == 0;
}

bool Printer::say(int row, int col, std::string_view bytes) {
  if (row < row_ && !eject()) return false;
  std::string move;
  if (row > row_) {
    for (int r = row_; r < row; ++r) move += "\r\n";
    row_ = row;
    col_ = 0;
  }
  if (col < col_) {
    move.push_back('\r');
    col_ = 0;
  }
  if (col > col_) move.append(static_cast<std::size_t>(col - col_), ' ');
  col_ = col > col_ ? col : col_;
  if (!put(move)) return false;
  return write(bytes);
}

bool Printer::write(std::string_view bytes) {
  if (!put(bytes)) return false;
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
