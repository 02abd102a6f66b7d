// What the record editor's tests share: the STAFF file with its name index, the editor's fixed rows
// as the screen shows them, and a look at what the files hold.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/value/date.h"
#include "support/scenes.h"

namespace qz::test::editor {

inline const std::string kPageLegend = "        (PgUp)-PAGE UP    (PgDn)-PAGE DOWN    (Esc)-ADDITIONAL FUNCTIONS";
inline const std::string kNavLegend = " (PgUp)-PREV REC  (PgDn)-NXT REC  (Home)-GO TOP  (End)-GO BOTTOM  (ESC)-QUIT";
inline const std::string kAddMore = " ADD MORE RECORDS?  (Y/N)";

// A field's row: the name at column 1, the field at column 13.
inline std::string field_row(const std::string& name, const std::string& shown) {
  std::string r = " " + name;
  r.resize(13, ' ');
  return r + shown;
}
inline std::string recno_row(int n) {
  std::string s = std::to_string(n);
  return " Record No." + std::string(10 - s.size(), ' ') + s;
}

// STAFF: four records in physical order EVE, ADA, CAL, BOB (only EVE has a memo); NAMES.NTX on NAME
// orders them ADA (2), BOB (4), CAL (3), EVE (1).
struct Editor : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  void SetUp() override {
    h.make_table("STAFF",
                 {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"PAY", 'N', 7, 2}, {"BORN", 'D', 8, 0},
                  {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}},
                 {{Value::text("EVE"), Value::number(41, 3, 0), Value::number(100, 7, 2),
                   Value::date(day_number(1985, 1, 2)), Value::logical(false), Value::memo("Eve's note")},
                  {Value::text("ADA"), Value::number(30, 3, 0), Value::number(1234.5, 7, 2),
                   Value::date(day_number(1990, 5, 17)), Value::logical(true)},
                  {Value::text("CAL"), Value::number(25, 3, 0), Value::number(-12.25, 7, 2)},
                  {Value::text("BOB"), Value::number(7, 3, 0)}});
    Workspace& ws = h.rt.db();
    ws.select(ShellHarness::kScratchArea);
    ASSERT_TRUE(ws.use("STAFF", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  const Screen& shown() { return h.term().shown(); }
  std::string row(int r) { return h.row(r); }
  bool structure_file_exists() { return std::filesystem::exists(std::filesystem::path(dir) / "XDBFQZR.DBF"); }
  // The editor on STAFF in NAMES order, standing on the record SEEK finds.
  std::vector<int> edit_at(const char* name) {
    return keys({"USE STAFF INDEX NAMES\r", "SEEK '", name, "'\r", "EDIT\r"});
  }
  // What a fresh open of the file sees: the field of record n.
  Value stored(int n, const char* field, const char* file = "STAFF") {
    Workspace& ws = h.rt.db();
    const int was = ws.current_number();
    ws.select(ShellHarness::kScratchArea);
    EXPECT_TRUE(ws.use(file, OpenMode::Shared).ok());
    EXPECT_TRUE(ws.current().go_to(n).ok());
    Value v = ws.current().value(ws.current().field_index(field));
    EXPECT_TRUE(ws.close_area().ok());
    ws.select(was);
    return v;
  }
};

}  // namespace qz::test::editor
