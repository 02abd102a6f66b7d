#include "runtime/db/workspace.h"

#include <cctype>

namespace qz {

// Until the table engine is attached, every area is empty.
bool WorkArea::used() const { return false; }
const std::string& WorkArea::alias() const {
  static const std::string kEmpty;
  return kEmpty;
}
int WorkArea::field_count() const { return 0; }
const FieldDesc& WorkArea::field(int) const {
  static const FieldDesc kNone{"", 'C', 0, 0};
  return kNone;
}
int WorkArea::field_index(std::string_view) const { return -1; }
Value WorkArea::value(int) { return Value(); }
uint32_t WorkArea::recno() const { return 0; }
uint32_t WorkArea::lastrec() { return 0; }
bool WorkArea::eof() const { return true; }
bool WorkArea::bof() const { return true; }
bool WorkArea::found() const { return false; }
bool WorkArea::deleted() { return false; }
uint16_t WorkArea::header_length() const { return 0; }
uint16_t WorkArea::record_length() const { return 0; }
std::array<uint8_t, 3> WorkArea::update_bytes() const { return {0, 0, 0}; }

Workspace::Workspace(Settings& settings) : settings_(settings) {
  for (int i = 0; i < kAreas; ++i) areas_[i] = std::make_unique<WorkArea>(i + 1);
}

Workspace::~Workspace() = default;

WorkArea* Workspace::find_alias(std::string_view alias) {
  if (alias.empty()) return nullptr;
  for (auto& a : areas_) {
    const std::string& mine = a->alias();
    if (mine.size() != alias.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < mine.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(mine[i])) ==
             std::toupper(static_cast<unsigned char>(alias[i]));
    if (same) return a.get();
  }
  return nullptr;
}

void Workspace::select(int n) {
  if (n == 0) {
    for (auto& a : areas_)
      if (!a->used()) {
        current_ = a->number();
        return;
      }
    return;
  }
  if (n >= 1 && n <= kAreas) current_ = n;
}

void Workspace::unlock_all() {}

void Workspace::close_all() { current_ = 1; }

}  // namespace qz
