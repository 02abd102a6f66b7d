// Type-ahead: the same keys pasted at once (all arrived before the shell reads the first) and typed one
// by one (each arriving when the shell waits for it, after the screen showed the last) give the same
// final screen, the same variables, history and record pointer, and the same files. Pasted, the
// screen is drawn once, when the last key has been worked through (and when a question waits for its
// answer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/value/format.h"
#include "scenarios/people_fixture.h"

namespace qz {
namespace {

using test::ShellHarness;

// A script: lines (Enter added) and single keys, in order. An answer is a key pressed once a question
// shows (the error report discards what was typed before it), in both runs.
struct Keys {
  struct Key {
    int code;
    bool answer;
  };
  std::vector<Key> codes;
  Keys& line(std::string_view text) {
    for (char c : text) codes.push_back({static_cast<unsigned char>(c), false});
    codes.push_back({key::kEnter, false});
    return *this;
  }
  Keys& key(int code) {
    codes.push_back({code, false});
    return *this;
  }
  Keys& answer(int code) {
    codes.push_back({code, true});
    return *this;
  }
};

// What a run leaves: every cell shown with its colour, the cursor, the shell's variables, the
// pointer, and the records of PEOPLE as another user reads them afterwards.
struct RunResult {
  std::vector<std::string> rows;
  std::vector<std::vector<uint8_t>> attrs;
  int cursor_row = 0, cursor_col = 0;
  CursorShape shape = CursorShape::Underline;
  std::vector<std::string> shell;
  std::vector<std::string> records;
  int presents = 0;
};

RunResult run(const Keys& keys, bool pasted) {
  const std::string dir = testing_db::scratch_dir();
  ShellHarness h(dir);
  test::make_people_files(h);
  for (const Keys::Key& k : keys.codes) {
    if (k.answer) h.term().answer(k.code);
    else if (pasted) h.term().paste_key(k.code);
    else h.term().key(k.code);
  }
  RunResult o;
  h.run([&] {
    const WorkArea& a = h.rt.db().current();
    o.shell.push_back("recno " + std::to_string(a.recno()) + (a.eof() ? " eof" : ""));
  });
  const Screen& s = h.term().shown();
  for (int r = 0; r < kRows; ++r) {
    o.rows.push_back(s.row_text(r));
    std::vector<uint8_t> a;
    for (int c = 0; c < kCols; ++c) a.push_back(s.at(r, c).attr);
    o.attrs.push_back(a);
  }
  o.cursor_row = s.cursor_row();
  o.cursor_col = s.cursor_col();
  o.shape = s.cursor_shape();
  for (ShellVar v : {ShellVar::Line, ShellVar::Cmd, ShellVar::HistoryMode, ShellVar::HistoryReset, ShellVar::Dbf})
    o.shell.push_back(h.text(v));
  o.shell.push_back(std::to_string(h.number(ShellVar::HistoryNo)));
  for (int i = 1; i <= ShellState::kHistorySlots; ++i) {
    const Value v = h.state.history(i);
    o.shell.push_back(v.unset() ? "(unset)" : v.str());
  }
  for (const char* name : {"X", "Y"}) {
    const Value* v = h.var(name);
    o.shell.push_back(v ? display_text(*v) : "(none)");
  }
  o.presents = h.term().presents();

  ShellHarness reader(dir);
  EXPECT_TRUE(reader.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  WorkArea& a = reader.rt.db().current();
  for (uint32_t r = 1; r <= a.lastrec(); ++r) {
    EXPECT_TRUE(a.go_to(r).ok());
    o.records.push_back(a.value(0).str() + display_text(a.value(1)) + (a.deleted() ? "*" : ""));
  }
  return o;
}

TEST(TypeAhead, PastedKeysEndLikeKeysTypedOneByOne) {
  using namespace key;
  struct Case {
    const char* name;
    Keys keys;
  } cases[] = {
      {"history walk and recall",
       Keys().line("USE PEOPLE INDEX NAMES").line("SEEK 'BOB'").line("? NAME").key(kPgUp).key(kPgUp).key(kEnter)
           .key(kPgUp).key(kPgDn).key(kPgDn).key(kCtrlY).line("? AGE").key(kPgUp).key(kEsc)},
      {"error reports answered",
       Keys().line("? 1/0").answer('x').answer('A').line("? 2").line("XYZ").line("Y = 1/0").answer('I').line("? 'AFTER'")},
      {"changes, listing and messages",
       Keys().line("USE PEOPLE").line("GO 2").line("RLOCK()").line("RECALL").line("REPLACE AGE WITH 44").line("UNLOCK")
           .line("GO 3").line("DELETE").line("LIST NAME + STR(AGE, 4)").line("hello")},
      {"a field edited at the prompt",
       Keys().line("USE PEOPLE").line("X = 'ABC'").line("@ 5,5 GET X").key(kEnd).key(kBackspace).key('Z').key(kEnter)
           .line("? X").key('q').key(kLeft).key(kIns).key('r').key(kHome)},
      {"many lines, the screen scrolled",
       [] {
         Keys k;
         k.line("USE PEOPLE");
         for (int i = 0; i < 40; ++i) k.line("? " + std::to_string(i) + " + RECNO()").line(i % 2 ? "SKIP" : "GO TOP");
         return k.line("CLS").line("? 'DONE'");
       }()},
  };
  for (const Case& c : cases) {
    const RunResult typed = run(c.keys, false);
    const RunResult pasted = run(c.keys, true);
    for (int r = 0; r < kRows; ++r) {
      EXPECT_EQ(pasted.rows[r], typed.rows[r]) << c.name << ": row " << r;
      EXPECT_EQ(pasted.attrs[r], typed.attrs[r]) << c.name << ": colours of row " << r;
    }
    EXPECT_EQ(pasted.cursor_row, typed.cursor_row) << c.name;
    EXPECT_EQ(pasted.cursor_col, typed.cursor_col) << c.name;
    EXPECT_EQ(pasted.shape, typed.shape) << c.name;
    EXPECT_EQ(pasted.shell, typed.shell) << c.name;
    EXPECT_EQ(pasted.records, typed.records) << c.name;
    // Drawn when nothing more had arrived: once, and once for each question answered; typed, before
    // every key.
    int answers = 0;
    for (const Keys::Key& k : c.keys.codes) answers += k.answer;
    EXPECT_EQ(pasted.presents, 1 + answers) << c.name;
    EXPECT_GE(typed.presents, static_cast<int>(c.keys.codes.size())) << c.name;
    EXPECT_EQ(typed.rows[0].find("QUIT?"), std::string::npos) << c.name << ": " << typed.rows[0];
  }
}

}  // namespace
}  // namespace qz
