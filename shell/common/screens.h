// What the shell and its full-screen tools share on the screen: their colour sets, which are applied
// only in colour mode, and the one way a full screen is left.
#pragma once

#include <string_view>

namespace qz {

class Console;

// Colour strings as runtime/console/colour.h reads them: "standard,enhanced,border".
// The prompt and the shell's own output.
constexpr std::string_view kShellColours = "W/B,W/B,B";
// A tool's screen, and the input that happens under it in the enhanced colour.
constexpr std::string_view kEditColours = "W/B,W/R,B";
// The framed key legends and panels (BROWSE, the structure editor, the memo keys), and a question on
// row 24 whose answer is typed in the enhanced colour.
constexpr std::string_view kLegendColours = "N/BG,W/R,B";
// A key legend or prompt of one row (the record editor's legends, MREAD's prompt): the standard colour
// only, the others left as they are.
constexpr std::string_view kLegendLineColours = "N/BG";
// The memo window and its frame.
constexpr std::string_view kWindowColours = "GR+/N,GR+/N,B";

// What a full-screen tool leaves behind, in this order: its colours, when given; then, when clear is
// asked, the screen cleared (in those colours) and no input field pending; last the standard cursor.
struct ScreenExit {
  std::string_view colours;  // empty: the colours are left as they are
  bool clear = true;
};
void leave_screen(Console& con, const ScreenExit& exit);

// The same on every way out of the tool, the normal end, Esc, and the error report's Abort or Quit
// alike: the guard leaves the screen as its stack frame unwinds.
class LeaveScreen {
 public:
  explicit LeaveScreen(Console& con, ScreenExit exit = {}) : con_(con), exit_(exit) {}
  ~LeaveScreen() { leave_screen(con_, exit_); }
  LeaveScreen(const LeaveScreen&) = delete;
  LeaveScreen& operator=(const LeaveScreen&) = delete;

 private:
  Console& con_;
  ScreenExit exit_;
};

}  // namespace qz
