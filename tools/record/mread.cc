#include "tools/record/mread.h"

#include <array>
#include <string>

#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"
#include "runtime/console/memoedit.h"
#include "runtime/runtime.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"

namespace qz {

namespace {

struct Messages {
  static constexpr std::string_view kPrompt = "^PgDn to edit memo field...............Any other key to continue";
};

// FRAMEQZR: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
constexpr std::string_view kFrame = "╔═╗║╝═╚║";

constexpr int kPromptCol = 5;
constexpr int kPanelRows = 8;  // rows 0-7 are cleared, the panel takes 0-6
constexpr int kPanelCol = 1;
constexpr int kBoxTop = 9, kBoxLeft = 9, kBoxBottom = 18, kBoxRight = 70;
// The inside of the box: 9+1 to 18-1 gives 8 rows, 9+1 to 70-1 gives 60 columns. Change it
// together with the box, or the text overwrites the frame.
constexpr int kTextTop = 10, kTextLeft = 10, kTextBottom = 17, kTextRight = 69;

// The screen under the window, and the editing colours, come back on every way out of the edit.
class Covered {
 public:
  Covered(Console& con, bool colour) : con_(con), colour_(colour), saved_(con.save()) {}
  ~Covered() {
    // Colours end as kEditColours, whatever was in force at construction.
    con_.restore(saved_);
    if (colour_) con_.set_colour(kEditColours);
  }
  Covered(const Covered&) = delete;
  Covered& operator=(const Covered&) = delete;

 private:
  Console& con_;
  bool colour_;
  SavedScreen saved_;
};

}  // namespace

bool MREAD(Runtime& rt, std::string_view memo_field) {
  Runtime::Procedure proc(rt, "MREAD");
  Console& con = rt.console();
  const bool colour = con.is_colour();
  auto set_colour = [&](std::string_view spec) {
    if (colour) con.set_colour(spec);
  };
  proc.step(1);
  set_colour(kLegendLineColours);
  con.clear_eol(kMessageRow, 0);
  con.say(kMessageRow, kPromptCol, Messages::kPrompt);
  proc.step(2);
  const int XWTQZR = con.wait_key(-1);
  set_colour(kEditColours);
  con.clear_eol(kMessageRow, 0);
  proc.step(3);
  if (key::command(XWTQZR) != key::kCtrlPgDn) return true;
  proc.step(4);
  Covered covered(con, colour);
  WorkArea& area = rt.db().current();
  // Without its memo file the text is only shown: nothing typed could be stored.
  const std::string missing = memo_missing_text(area);
  if (!missing.empty()) message(rt, missing);
  proc.step(5);
  set_colour(kLegendColours);
  for (int r = 0; r < kPanelRows; ++r) con.clear_eol(r, 0);
  const std::array<std::string, 7>& panel = memo_keys_legend();
  for (std::size_t i = 0; i < panel.size(); ++i) con.say(static_cast<int>(i), kPanelCol, panel[i]);
  proc.step(6);
  set_colour(kWindowColours);
  static const std::string frame = cp437_of_utf8(kFrame);
  con.box(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, frame);
  proc.step(7);
  if (area.eof()) return true;
  const int field = area.field_index(memo_field);
  if (field < 0) {
    rt.fail(ErrorKind::UndefinedName, std::string(memo_field));
    return true;
  }
  const std::string text = area.value(field).str();
  const bool editable = missing.empty();
  const std::string edited =
      memo_edit(con, text, kTextTop, kTextLeft, kTextBottom, kTextRight, editable, area.codepage());
  // Written back even when the user abandoned the edit (with the text as it was).
  if (editable) rt.check(area.replace(field, Value::memo(edited)));
  return true;
}

}  // namespace qz
