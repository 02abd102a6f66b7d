// Random texts and keys through the memo editor in a small window: no crash, no sanitizer report,
// nothing drawn outside the window but row 0's question and indicator, and a saved text whose every
// line end is CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/console/console.h"
#include "runtime/console/headless.h"
#include "runtime/console/keys.h"
#include "runtime/console/memoedit.h"
#include "runtime/error.h"

namespace {

// The keys that do something in the editor, and a few that do not.
constexpr int kKeys[] = {
    qz::key::kLeft,      qz::key::kRight,   qz::key::kCtrlLeft,  qz::key::kCtrlRight,        qz::key::kHome,
    qz::key::kEnd,       qz::key::kUp,      qz::key::kDown,      qz::key::kPgUp,             qz::key::kPgDn,
    qz::key::kCtrlHome,  qz::key::kCtrlEndDistinct,              qz::key::kDel,              qz::key::ctrl('t'),
    qz::key::kCtrlY,     qz::key::kIns,     qz::key::kEsc,       qz::key::kCtrlBDistinct,    qz::key::kBackspace,
    qz::key::kEnter,     qz::key::kTab,     qz::key::kF1,        qz::key::kCtrlPgDn,         'n',
};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The window from the first three bytes (rows 1-8 from row 10, columns 1-24 from column 30, edit or
  // view), the text up to the first 0xFF, then the keys: bytes below 32 pick a key of the table, the
  // others are typed.
  const int height = 1 + data[0] % 8, width = 1 + data[1] % 24;
  const bool editable = (data[2] & 1) == 0;
  std::size_t i = 3;
  std::string text;
  for (; i < size && data[i] != 0xFF; ++i) text += static_cast<char>(data[i]);
  qz::HeadlessTerminal term;
  qz::Settings settings;
  qz::Console con(term, settings);
  for (++i; i < size; ++i) term.key(data[i] < 32 ? kKeys[data[i] % kKeyCount] : data[i]);
  term.key(qz::key::ctrl('w'));
  for (int r = 0; r < qz::kRows; ++r) con.say(r, 0, std::string(qz::kCols, '\xB0'));
  const int top = 10, left = 30;
  std::string out;
  try {
    out = qz::memo_edit(con, text, top, left, top + height - 1, left + width - 1, editable);
  } catch (const qz::QuitProgram&) {
    return 0;  // the keys ran out while the editor waited (Ctrl-W answered the question)
  }
  for (int r = 0; r < qz::kRows; ++r)
    for (int c = 0; c < qz::kCols; ++c) {
      const bool inside = r >= top && r < top + height && c >= left && c < left + width;
      if (!inside && con.screen().at(r, c).ch != 0xB0) std::abort();
    }
  if (out != text)
    for (std::size_t k = 0; k < out.size(); ++k)
      if (out[k] == '\n' && (k == 0 || out[k - 1] != '\r')) std::abort();
  return 0;
}
