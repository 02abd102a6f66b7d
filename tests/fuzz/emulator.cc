// Arbitrary program output into the emulator, in arbitrary pieces, with keys, draws and a change of
// the rows between them: it must never crash, keep the cursor on the grid and leave the rows above
// the program's screen as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/console/emulator.h"
#include "runtime/console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qz::Screen screen;
  screen.put(0, 0, "THE SHELL'S ROW 0", 0x1E);
  const qz::Screen before = screen;
  // The first byte: the first row of the program's screen, and how the rest is cut.
  const uint8_t how = data[0];
  qz::Emulator e(screen, how & 1, 0x17);
  std::size_t pos = 1;
  while (pos < size) {
    std::size_t n = 1 + (how >> 1 & 15);
    if (n > size - pos) n = size - pos;
    e.write(std::string_view(reinterpret_cast<const char*>(data + pos), n));
    // Every piece's first byte is also typed, as an exact key code of each kind in turn.
    const int b = data[pos];
    const int kinds[] = {b, qz::key::named(b & 31), -(b % 10), qz::key::unicode(0xA0 + b * 7)};
    e.key(kinds[pos % 4]);
    e.take_input();
    pos += n;
    if (pos % 29 == 0) e.draw();
    if (pos % 61 == 0) e.set_top(1 - e.top());
  }
  e.draw();
  if (screen.cursor_row() < e.top() || screen.cursor_row() >= qz::kRows || screen.cursor_col() >= qz::kCols)
    std::abort();
  if (e.top() == 1 && !(screen.row(0) == before.row(0))) std::abort();
  return 0;
}
