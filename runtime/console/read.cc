// Interim input fields: character fields edited in overwrite mode with Enter/Esc/PgUp/PgDn; the full
// editor replaces this file.
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/value/format.h"

namespace qz {

void Console::add_get(GetField field) {
  Value v = field.get();
  screen_.put(field.row, field.col, display_text(v), colours_.enhanced);
  gets_.push_back(std::move(field));
}

void Console::read() {
  updated_ = false;
  for (std::size_t i = 0; i < gets_.size();) {
    GetField& f = gets_[i];
    Value start = f.get();
    std::string buf = start.is_text() ? start.str() : display_text(start);
    std::size_t pos = 0;
    int k = 0;
    for (;;) {
      screen_.put(f.row, f.col, buf, colours_.enhanced);
      screen_.set_cursor(f.row, f.col + static_cast<int>(pos));
      k = wait_key(-1);
      if (k == key::kEnter || k == key::kEsc || k == key::kPgUp || k == key::kPgDn || k == key::kCtrlEnd) break;
      if (k >= 32 && k <= 255 && pos < buf.size()) buf[pos++] = static_cast<char>(k);
      else if (k == key::kBackspace && pos > 0) buf[--pos] = ' ';
    }
    if (k != key::kEsc && buf != (start.is_text() ? start.str() : display_text(start))) {
      f.set(Value::text(buf));
      updated_ = true;
    }
    if (k == key::kEnter) {
      ++i;
      continue;
    }
    break;
  }
}

void Console::clear_gets() { gets_.clear(); }

}  // namespace qz
