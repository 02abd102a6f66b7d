// RUN, CD and DTDIR at the prompt: what each takes from the line, the screens, the paging of the
// dated listing and its messages.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "runtime/os/files.h"
#include "shell/columns.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::ShellHarness;

std::string pad(std::string s, std::size_t n = ShellState::kLineWidth) {
  s.resize(n, ' ');
  return s;
}

void set_mtime(const std::string& path, int y, int mo, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  const time_t secs = std::mktime(&t);
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Restores the process's directory, which CD changes.
struct CwdGuard {
  fs::path was = fs::current_path();
  ~CwdGuard() { fs::current_path(was); }
};

struct System : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  std::string path(const std::string& n) const { return dir + "/" + n; }
  void touch(const std::string& name, int y, int mo, int d) {
    testing_db::write_file(path(name), "x");
    set_mtime(path(name), y, mo, d);
  }
};

TEST_F(System, RunClearsFromRowOneAndLeavesTheOutputOnTheScreen) {
  h.rt.console().say(5, 0, "old text");
  h.line("RUN ECHO HELLO").run([&] {
    EXPECT_EQ(h.row(1), "HELLO");
    EXPECT_EQ(h.row(5), "");
  });
  // Columns 4 to the end, untrimmed.
  EXPECT_EQ(h.text(ShellVar::Cmd), pad(" ECHO HELLO", 73));
}

TEST_F(System, RunPassesTheLineToProgramsInTheCaseItWasTyped) {
  std::ofstream(path("notes.txt")) << "Mixed Case Notes\n";
  h.line("RUN cat notes.txt | tr a-z A-Z").line("RUN echo Hello There").run([&] {
    EXPECT_EQ(h.row(1), "Hello There");
    EXPECT_EQ(h.row(24), "");
  });
  // The shell's variable keeps the upper-case text.
  EXPECT_EQ(h.text(ShellVar::Cmd), pad(" ECHO HELLO THERE", 73));
  ShellHarness g(dir);
  g.line("RUN cat notes.txt").run([&] { EXPECT_EQ(g.row(1), "Mixed Case Notes"); });
}

TEST_F(System, RunOfACommandThatCannotBeStartedGoesOn) {
  struct Case {
    const char* line;
    const char* row1;
  } cases[] = {
      {"RUN NOSUCHPROGRAMQZ", "Bad command or file name"},
      {"RUNS = 3", "Bad command or file name"},  // RUN with the text S = 3
      {"RUN DIR NOSUCH.*", ""},                 // the built-in's heading starts with an empty line
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line(c.line).run([&] {
      EXPECT_EQ(g.row(1), c.row1) << c.line;
      EXPECT_EQ(g.row(24), "") << c.line;
      EXPECT_EQ(g.row(23), " .") << c.line;  // the prompt came back
    });
  }
  ShellHarness g(dir);
  g.line("RUN DIR NOSUCH.*").run([&] {
    bool found = false;  // after the heading, whose directory line may take two rows
    for (int r = 4; r <= 7; ++r) found = found || g.row(r) == "File not found";
    EXPECT_TRUE(found);
  });
  EXPECT_FALSE(g.var("S"));
}

TEST_F(System, CdChangesTheShellsDirectoryAndFilesAreSoughtThere) {
  CwdGuard guard;
  fs::create_directory(path("Sub"));
  ShellHarness sub(path("Sub"));
  sub.make_people({"ANN"});
  h.line("CD SUB").line("USE PEOPLE").run([&] {
    EXPECT_TRUE(h.rt.db().current().used());
    EXPECT_EQ(h.rt.db().current().file_path(), path("Sub/PEOPLE.DBF"));
  });
  EXPECT_EQ(fs::current_path(), fs::path(path("Sub")));
  EXPECT_EQ(h.text(ShellVar::Cmd), pad("CD SUB"));
  // Bare CD shows it, after the blank at row 1, column 0; an unknown name gets the processor's message.
  ShellHarness g(dir);
  g.line("CD").run([&] { EXPECT_EQ(g.row(1).substr(0, 2), " /"); });
  ShellHarness bad(dir);
  bad.line("CDATE = DATE()").run([&] { EXPECT_EQ(bad.row(1), " Bad command or file name"); });
  EXPECT_FALSE(bad.var("CDATE"));
}

// An open file keeps its own path when CD changes the directory: a pack afterwards works on it and
// nothing is written in the new directory.
TEST_F(System, OpenFilesSurviveCd) {
  CwdGuard guard;
  h.make_people({"ANN", "BOB", "CID"});
  fs::create_directory(path("elsewhere"));
  fs::current_path(dir);
  h.rt.settings().default_dir.clear();
  h.line("USE PEOPLE EXCL").line("CD ELSEWHERE").run([&] {
    WorkArea& a = h.rt.db().current();
    ASSERT_TRUE(a.used());
    EXPECT_EQ(a.file_path(), path("PEOPLE.DBF"));
    ASSERT_TRUE(a.go_to(2).ok());
    ASSERT_TRUE(a.delete_record().ok());
    ASSERT_TRUE(a.pack().ok());
    EXPECT_EQ(a.lastrec(), 2u);
  });
  EXPECT_TRUE(fs::is_empty(path("elsewhere")));
  Settings s;
  s.default_dir = dir;
  Workspace ws(s);
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  EXPECT_EQ(ws.current().lastrec(), 2u);
}

// DTDIR over files of known dates in a directory with DTDIR.QZR.
using Page = std::vector<std::string>;

struct Dtdir : System {
  void SetUp() override {
    h.make_table("DTDIR.QZR", {{"TXT1", 'C', 23, 0}, {"DT", 'C', 8, 0}, {"TXT2", 'C', 48, 0}}, {});
  }
  // Files N01.DAT, N02.DAT ... dated 2001-01-(first), -(first + 1) ...
  void files(int n, int first_day = 1) {
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%02d.DAT", i + 1);
      touch(name, 2001, 1, first_day + i % 28);
    }
  }
  // Types the line and the two dates; returns each page as shown at its "Press any key" wait (a key
  // is pressed there). at_prompt runs when the shell is back at the prompt.
  std::vector<Page> listing(ShellHarness& g, const std::string& line, const std::string& begin,
                            const std::string& end, std::function<void()> at_prompt = {}) {
    std::vector<Page> pages;
    std::function<void()> idle = [&] {
      Page rows;
      for (int r = 0; r < 25; ++r) rows.push_back(g.row(r));
      if (std::find(rows.begin(), rows.end(), "Press any key to continue...") == rows.end()) {
        if (at_prompt) at_prompt();
        return;
      }
      pages.push_back(rows);
      g.key(' ');
      g.term().on_idle(idle);
    };
    g.line(line).line(begin).line(end);
    g.term().on_idle(idle);
    g.run();
    return pages;
  }
  // The file names (columns 1-3 of TXT1) listed on a page.
  static std::vector<std::string> names(const Page& page) {
    std::vector<std::string> out;
    for (int r = 2; r <= 22; ++r)
      if (page[r].size() > 3 && page[r][1] == 'N' && page[r][2] != 'O') out.push_back(page[r].substr(1, 3));
    return out;
  }
  static int prompt_row(const Page& page) {
    for (int r = 0; r < 25; ++r)
      if (page[r] == "Press any key to continue...") return r;
    return -1;
  }
};

TEST_F(Dtdir, ShowsTheFilesDatedInTheRangeBothEndsIncluded) {
  files(4, 10);  // N01 on 01-10-01 ... N04 on 01-13-01
  struct Case {
    const char* begin;
    const char* end;
    std::vector<std::string> names;
    bool heading;  // the dateless lines of the listing are shown
  } cases[] = {
      {"011101", "011201", {"N02", "N03"}, false},
      {"011001", "011301", {"N01", "N02", "N03", "N04"}, false},
      {"", "011101", {"N01", "N02"}, true},  // empty beginning: the dateless lines too
      {"011101", "", {}, false},             // empty ending: every real date is after it
      {"", "", {}, true},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    const std::vector<Page> pages = listing(g, "DTDIR *.DAT", c.begin, c.end);
    ASSERT_EQ(pages.size(), 1u) << c.begin << "-" << c.end;
    const Page& p = pages[0];
    EXPECT_EQ(names(p), c.names) << c.begin << "-" << c.end;
    const bool heading = std::find(p.begin(), p.end(), "  Volume in drive C has no label") != p.end();
    EXPECT_EQ(heading, c.heading) << c.begin << "-" << c.end;
  }
}

TEST_F(Dtdir, TheLinesStandInTheirColumnsAndTheStateAfterwards) {
  files(2, 10);
  h.line("SELECT 2");
  const std::vector<Page> pages = listing(h, "DTDIR *.DAT", "011001", "011001", [&] {
    Workspace& db = h.rt.db();
    EXPECT_EQ(db.current_number(), 2);  // the shell's area again
    WorkArea& list = db.area(7);
    ASSERT_TRUE(list.used());  // DTDIR.QZR stays open, exclusively, empty
    EXPECT_TRUE(list.exclusive());
    EXPECT_EQ(list.lastrec(), 0u);
    EXPECT_FALSE(fs::exists(path("XDBFQZR.TXT")));
    EXPECT_EQ(h.row(1), "");  // the screen was cleared
  });
  ASSERT_EQ(pages.size(), 1u);
  const Page& p = pages[0];
  EXPECT_EQ(p[2], " N01      DAT         1 01-10-01  10:00a");
  EXPECT_EQ(prompt_row(p), 4);
  EXPECT_EQ(p[3], "");  // 78 blanks on the row after the last line
  const Value* b = h.var("BDTQZR");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->type(), Type::D);
  EXPECT_EQ(h.text(ShellVar::Cmd), pad(" *.DAT", 71));
  // On disk too: DTDIR.QZR emptied under its own name, nothing left beside it.
  Settings s;
  s.default_dir = dir;
  Workspace ws(s);
  ASSERT_TRUE(ws.use("DTDIR.QZR").ok());
  EXPECT_EQ(ws.current().lastrec(), 0u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"DTDIR.QZR", "N01.DAT", "N02.DAT"}));
}

TEST_F(Dtdir, TheDatePromptsAndTheirFields) {
  h.line("DTDIR").run([&] {
    EXPECT_EQ(h.row(3), " BEGINNING DATE    /  /");  // the fields one column after the texts
    EXPECT_EQ(h.row(5), " ENDING DATE    /  /");
    EXPECT_EQ(h.rt.console().row(), 3);
    EXPECT_EQ(h.rt.console().col(), 17);
  });
}

TEST_F(Dtdir, PagesOfTwentyOneLines) {
  struct Case {
    int files;
    const char* begin;
    std::vector<int> prompt_rows;  // where "Press any key to continue..." stands on each page
  } cases[] = {
      // 16 files and the 5 dateless lines: the 21st line is the last record, so no pause and the
      // closing prompt on row 24.
      {16, "", {24}},
      // One line more: the summary goes to a second page.
      {17, "", {24, 4}},
      // 21 dated lines and only the summary left, out of range: a page with the prompt alone.
      {21, "010101", {24, 3}},
      {30, "010101", {24, 12}},
  };
  for (const Case& c : cases) {
    const std::string sub = path("p" + std::to_string(c.files));
    fs::create_directory(sub);
    ShellHarness g(sub);
    g.make_table("DTDIR.QZR", {{"TXT1", 'C', 23, 0}, {"DT", 'C', 8, 0}, {"TXT2", 'C', 8, 0}}, {});
    for (int i = 0; i < c.files; ++i) {
      const std::string name = std::string(i + 1 < 10 ? "/N0" : "/N") + std::to_string(i + 1) + ".DAT";
      testing_db::write_file(sub + name, "");
      set_mtime(sub + name, 2001, 1, 1 + i % 28);
    }
    const std::vector<Page> pages = listing(g, "DTDIR *.DAT", c.begin, "123101");
    ASSERT_EQ(pages.size(), c.prompt_rows.size()) << c.files;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const int at = prompt_row(pages[i]);
      EXPECT_EQ(at, c.prompt_rows[i]) << c.files << " page " << i;
      if (at > 0) {
        EXPECT_EQ(pages[i][static_cast<std::size_t>(at - 1)], "") << "the 78 blanks";
      }
    }
    // The first page ends with the 21st line on row 22; a second page begins on row 2.
    EXPECT_NE(pages[0][22], "") << c.files;
    if (c.files == 17) {
      EXPECT_EQ(pages[1][2].substr(0, 18), "        17 File(s)");
    }
  }
}

TEST_F(Dtdir, FailuresGiveAMessageAndNoListing) {
  fs::remove(path("DTDIR.QZR"));
  h.line("DTDIR *.DAT").run([&] { EXPECT_EQ(h.row(24), " File DTDIR.QZR not found in this directory"); });
  EXPECT_FALSE(h.var("BDTQZR"));
  // A file without the date field: the error report; abandoned there, the shell's area is current.
  ShellHarness g(dir);
  g.make_table("DTDIR.QZR", {{"TXT1", 'C', 23, 0}, {"TXT2", 'C', 8, 0}}, {});
  g.line("DTDIR").line("").line("").answer('A').run([&] {
    EXPECT_EQ(g.rt.db().current_number(), 1);
    EXPECT_EQ(g.row(0), "");
  });
}

TEST_F(Dtdir, AFileHeldByAnotherUserOrAListingThatCannotBeWritten) {
  files(1);
  ShellHarness other(dir);
  ASSERT_TRUE(other.rt.db().use("DTDIR.QZR", OpenMode::Shared).ok());
  h.line("DTDIR").line("").line("").run([&] {
    EXPECT_EQ(h.row(24), " DTDIR.QZR is in use by another user...Listing not done");
    EXPECT_EQ(h.row(3), "");
    EXPECT_FALSE(h.rt.db().area(7).used());
    EXPECT_EQ(h.rt.db().current_number(), 1);
    EXPECT_FALSE(fs::exists(path("XDBFQZR.TXT")));  // the other user's listing is not touched
  });
  ASSERT_TRUE(other.rt.db().close_area().ok());
  fs::create_directory(path("XDBFQZR.TXT"));  // where the listing would go
  ShellHarness g(dir);
  g.line("DTDIR").line("").line("").run([&] {
    EXPECT_EQ(g.row(24), " Directory listing could not be written to XDBFQZR.TXT...Listing not done");
    EXPECT_TRUE(g.rt.db().area(7).used());
  });
}

}  // namespace
}  // namespace qz
