/*
 * Walks the structure records in the scratch area and writes one row for each, to the screen or
 * the printer, keeping a running total of lengths. Output picks the destination and remembers a
 * printer failure, so the loop runs on unchanged and the outcome is reported at the end. Pauses
 * and page clearing go straight to the console, since they occur in screen mode only.
 */
#include "tools/structure/listing.h"

#include <string>
#include <string_view>

#include "runtime/console/keys.h"
#include "runtime/db/field_type.h"
#include "runtime/runtime.h"
#include "shell/common/helpers.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"
#include "tools/structure/entry_row.h"

namespace qz {

namespace {

constexpr std::string_view kTotal = "Total length - ";
constexpr std::string_view kPause = "Press any key to continue...";

constexpr int kHeadingRow = 1;
constexpr int kFirstRow = 3;
constexpr int kLastRow = 22;
constexpr int kNameCol = 1;
constexpr int kTypeCol = 18;
constexpr int kLenCol = 27;
constexpr int kDecCol = 35;
constexpr int kTotalWidth = 14;
constexpr int kNumberWidth = 3;
constexpr int kBlankWidth = 78;

// Pads on the left and never cuts: 5 in width 3 becomes two blanks and "5", while 1000 stays four
// characters wide.
std::string right(long long n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

// Where the rows go: the screen, or the printer's page.
class Output {
 public:
  Output(Runtime& rt, bool printer) : rt_(rt), printer_(printer) {}
  // Text in code page cp (the listing's own: 437; the names: the file's).
  void say(int row, int col, std::string_view text, CodePage cp = CodePage::k437) {
    if (!printer_) {
      rt_.console().say(row, col, text, cp);
    } else if (!failed_ && !rt_.console().printer().say(row, col, text)) {
      fail();
    }
  }
  void eject() {
    if (!failed_ && !rt_.console().printer().eject()) fail();
  }
  bool failed() const { return failed_; }

 private:
  // After a failure nothing more is sent to the printer; it is said once the listing is done.
  void fail() { failed_ = true; }
  Runtime& rt_;
  bool printer_;
  bool failed_ = false;
};

}  // namespace

void list_structure(Runtime& rt, ShellState& state, StructureFile& sf) {
  Console& con = rt.console();
  WorkArea& file = rt.db().area(kScratchArea);
  const std::string line = state.text(ShellVar::Line);
  const bool printer = contains(line, "LIST") && contains(line, "PRIN");
  // Not simply the opposite of printer: a line with PRIN but without LIST lists on the screen, yet
  // ends without the last pause.
  const bool final_pause = !contains(line, "PRIN");
  const int iname = file.field_index("FIELD_NAME"), itype = file.field_index("FIELD_TYPE");
  const int ilen = file.field_index("FIELD_LEN"), idec = file.field_index("FIELD_DEC");
  Output out(rt, printer);
  out.say(kHeadingRow, 1, structure_line::kHeading);
  int row = kFirstRow;  // XYZXQZR
  long long total = 0;  // XTOTLENQZR
  while (!file.eof()) {
    const std::string type = file.value(itype).str();
    long long len = static_cast<long long>(file.value(ilen).num());
    long long dec = static_cast<long long>(file.value(idec).num());
    // A long length split over FIELD_LEN and FIELD_DEC shows whole.
    const FieldType* known = type.size() == 1 ? find_field_type_any_case(type[0]) : nullptr;
    // A length of 300 is stored as 44 with decimals 1, and 1 * 256 + 44 gives 300 again. Decimals
    // of 0 mean the stored length is already whole.
    if (known && known->long_length && dec > 0) {
      len = size_from_parts(*known, static_cast<int>(len), static_cast<int>(dec)).len;
      dec = 0;
    }
    out.say(row, kNameCol, file.value(iname).str(), file.codepage().page);
    out.say(row, kTypeCol, type);
    out.say(row, kLenCol, right(len, kNumberWidth));
    out.say(row, kDecCol, right(dec, kNumberWidth));
    total += len;
    // Stored on each pass, so that leaving with Esc still keeps the sum of the rows shown so far.
    state.set_number(ShellVar::TotalLength, static_cast<double>(total));
    rt.check(file.skip(1));
    // Tested before the page check: when the last field lands on row 22, the total goes on row 24
    // without a page pause first.
    if (file.eof()) {
      out.say(row + 2, 1, std::string(kTotal) + right(total, kTotalWidth));
      if (final_pause) con.pause(kPause);
      break;
    }
    ++row;
    if (printer || row <= kLastRow) continue;  // the printed list has no page breaks
    // Here row is 23, just past the last one used; it must be blanked before row is set back to 3.
    con.say(row, 1, std::string(kBlankWidth, ' '));
    row = kFirstRow;
    if (key::command(con.pause(kPause)) == key::kEsc) break;  // XKEYQZR
    // Clearing starts at row 3, which leaves the heading on row 1 for the next page.
    con.clear_eos(kFirstRow, 0);
  }
  if (printer) out.eject();
  sf.leave();
  con.clear();
  con.clear_gets();
  // Reported after con.clear(), which would otherwise wipe the message.
  if (printer && out.failed()) printer_failed(rt);
  else if (printer) say_printed(rt);
}

}  // namespace qz
