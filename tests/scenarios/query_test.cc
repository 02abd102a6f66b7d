// Asking the data at the prompt: LIST and DISPLAY with a list of values and clauses, COUNT, SUM and SET
// FILTER TO, over PEOPLE (CID 20, ANN 21 marked deleted, BOB 22; NAMES.NTX on NAME), and their faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "scenarios/people_fixture.h"

namespace qz {
namespace {

using test::kUnidentified;
using test::ShellHarness;

struct Query : test::PeopleFixture {
  // A shell in dir with the lines typed; at_idle, when given, runs while its files are still open.
  template <typename Lines>
  void typed(ShellHarness& g, const Lines& lines, std::function<void()> at_idle = {}) {
    for (const auto& l : lines) g.line(l);
    if (at_idle) g.run(std::move(at_idle));
    else g.run();
  }
  // The lines typed, then rows 2 to 2 + rows - 1 and row 24 (blank rows kept).
  std::vector<std::string> shown(const std::vector<std::string>& lines, int rows = 4) {
    ShellHarness g(dir);
    typed(g, lines);
    std::vector<std::string> out;
    for (int r = 2; r < 2 + rows; ++r) out.push_back(g.model_row(r));
    out.push_back(g.model_row(24));
    return out;
  }
  static std::string report(ShellHarness& user) {
    std::string r = user.term().shown().row_text(0).substr(0, 60);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  // MANY: n records P1 .. Pn, ages 20, 21, ...
  void make_many(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back("P" + std::to_string(i));
    h.make_people(names, "MANY");
  }
};

TEST_F(Query, ListAndDisplayShowTheChosenRecordsValuesSideBySide) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> rows;  // rows 2 to 5, then row 24
  } cases[] = {
      {{"USE PEOPLE", "LIST NAME, AGE"},
       {"      1  CID         20", "      2 *ANN         21", "      3  BOB         22", "", ""}},
      {{"USE PEOPLE", "LIST NAME, AGE FOR AGE > 20"}, {"      2 *ANN         21", "      3  BOB         22", "", "", ""}},
      {{"USE PEOPLE", "LIST NAME FOR AGE > 20 .AND. NAME = 'B'"}, {"      3  BOB", "", "", "", ""}},
      {{"USE PEOPLE", "LIST NAME, AGE OFF"}, {" CID         20", "*ANN         21", " BOB         22", "", ""}},
      {{"USE PEOPLE", "GO 2", "LIST NAME NEXT 2"}, {"      2 *ANN", "      3  BOB", "", "", ""}},
      {{"USE PEOPLE", "LIST NAME WHILE AGE < 21"}, {"      1  CID", "", "", "", ""}},
      {{"USE PEOPLE", "GO 2", "LIST NAME WHILE AGE < 21"}, {"", "", "", "", ""}},  // WHILE starts where the pointer stands
      {{"USE PEOPLE INDEX NAMES", "LIST NAME FOR AGE > 20"}, {"      2 *ANN", "      3  BOB", "", "", ""}},
      {{"SET DELETED ON", "USE PEOPLE", "LIST NAME, AGE FOR AGE > 20"}, {"      3  BOB         22", "", "", "", ""}},
      {{"USE PEOPLE", "LIST FOR AGE = 21"}, {"      2 *", "", "", "", ""}},  // no values: the numbers and marks
      {{"USE PEOPLE", "LIST SUBSTR(NAME, 1, 2) + ', ' + 'FOR'"},  // one expression: the single-expression form
       {"      1  CI, FOR", "      2 *AN, FOR", "      3  BO, FOR", "", ""}},
      {{"USE PEOPLE", "GO 3", "DISPLAY NAME, AGE"}, {"      3  BOB         22", "", "", "", ""}},
      {{"USE PEOPLE", "GO 3", "DISPLAY"}, {"      3", "", "", "", ""}},
      {{"USE PEOPLE", "DISPLAY NAME FOR AGE > 20"}, {"      2 *ANN", "      3  BOB", "", "", ""}},
      {{"USE PEOPLE", "DISPLAY ALL NAME OFF"}, {" CID", "*ANN", " BOB", "", ""}},
      {{"USE PEOPLE", "DISPLAY NAME = 'BOB'"}, {"      1  .F.", "", "", "", ""}},
      {{"USE PEOPLE", "LIST ALL NAME, AGE"}, {"      1  CID         20", "      2 *ANN         21", "      3  BOB         22", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.lines), c.rows) << c.lines.back();
}

// A walk leaves the pointer where it stopped: at the end of file, on the last record of NEXT, on the
// first that fails WHILE, on the record DISPLAY showed.
TEST_F(Query, ScopesLeaveThePointerWhereTheyStopped) {
  struct Case {
    std::vector<const char*> lines;
    uint32_t recno;
    bool eof;
  } cases[] = {
      {{"USE PEOPLE", "LIST NAME, AGE"}, 4, true},
      {{"USE PEOPLE", "GO 3", "DISPLAY NAME, AGE"}, 3, false},
      {{"USE PEOPLE", "LIST NAME NEXT 2"}, 2, false},
      {{"USE PEOPLE", "LIST NAME WHILE AGE < 22"}, 3, false},
      {{"USE PEOPLE", "COUNT FOR AGE > 20"}, 4, true},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    typed(g, c.lines, [&] {
      EXPECT_EQ(g.rt.db().current().recno(), c.recno) << c.lines.back();
      EXPECT_EQ(g.rt.db().current().eof(), c.eof) << c.lines.back();
    });
  }
}

TEST_F(Query, DisplayAllPausesEveryScreenAndEscStopsIt) {
  make_many(45);
  ShellHarness g(dir);
  g.line("USE MANY").line("DISPLAY ALL NAME").key(' ').key(key::kEsc).run();
  // The first pause stood below the twentieth record; a key went on, Esc at the second pause ended it.
  EXPECT_EQ(g.model_row(22), "Press any key to continue...");
  EXPECT_EQ(g.model_row(21), "     40  P40");
  EXPECT_EQ(g.term().keys_left(), 0u);
  ShellHarness all(dir);
  all.line("USE MANY").line("LIST NAME FOR AGE > 0").run();  // LIST does not pause
  EXPECT_EQ(all.model_row(22), "     45  P45");
}

TEST_F(Query, EscTypedDuringAListingWithClausesStopsIt) {
  make_many(30);
  h.line("USE MANY");
  h.term().paste("LIST NAME, AGE FOR AGE > 0\rA = 1\r");
  h.term().paste_key(key::kEsc);
  h.run();
  EXPECT_EQ(h.model_row(2), "      1  P1          20");
  EXPECT_EQ(h.model_row(3), "");
  EXPECT_EQ(h.var("A")->num(), 1);
}

TEST_F(Query, CountAndSumSayTheirResultsOrStoreThem) {
  struct Case {
    std::vector<std::string> lines;
    const char* row24;
  } cases[] = {
      {{"USE PEOPLE", "COUNT"}, " 3 records"},
      {{"USE PEOPLE", "COUNT FOR AGE > 20"}, " 2 records"},
      {{"USE PEOPLE", "COUNT FOR AGE > 20 .AND. NAME = 'B'"}, " 1 record"},
      {{"USE PEOPLE", "COUNT FOR 'N' $ NAME"}, " 1 record"},  // evaluated record by record
      {{"SET DELETED ON", "USE PEOPLE", "COUNT"}, " 2 records"},
      {{"USE PEOPLE INDEX NAMES", "COUNT FOR AGE > 20"}, " 2 records"},
      {{"USE PEOPLE", "GO 2", "COUNT NEXT 5"}, " 2 records"},
      {{"USE PEOPLE", "COUNT WHILE AGE < 22"}, " 2 records"},
      {{"USE PEOPLE", "SUM AGE"}, " 3 records summed: 63"},
      {{"USE PEOPLE", "SUM AGE, AGE * 2 FOR AGE > 20"}, " 2 records summed: 43  86"},
      {{"USE PEOPLE", "SUM AGE / 8"}, " 3 records summed: 7.88"},
      {{"USE PEOPLE", "SUM AGE FOR AGE > 99"}, " 0 records summed: 0"},
      {{"USE PEOPLE", "COUNT FOR AGE > 20 TO N", "? N"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.lines).back(), c.row24) << c.lines.back();
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("COUNT FOR AGE > 20 TO N").line("SUM AGE, AGE + 1 TO A, B").run();
  EXPECT_EQ(g.var("N")->num(), 2);
  EXPECT_EQ(g.var("A")->num(), 63);
  EXPECT_EQ(g.var("B")->num(), 66);
  EXPECT_EQ(g.model_row(24), "");
}

// A file large enough that COUNT and SUM read it in parts at once: the parts' counts and totals add up
// to what one reading gives (AGE = record number % 100, BALANCE = record number / 100; every ninth
// record marked deleted).
TEST_F(Query, CountAndSumOfAFileReadInParts) {
  h.make_table("BIG", {{"AGE", 'N', 3, 0}, {"BALANCE", 'N', 10, 2}}, {});
  constexpr uint32_t kRecords = 150000;
  std::vector<std::string> records;
  uint64_t live = 0, young = 0;
  int64_t cents = 0, young_age = 0;
  char rec[16];
  for (uint32_t i = 1; i <= kRecords; ++i) {
    std::snprintf(rec, sizeof rec, "%c%3u%7u.%02u", i % 9 == 0 ? '*' : ' ', i % 100, i / 100, i % 100);
    records.emplace_back(rec, 14);
    if (i % 9 == 0) continue;
    ++live;
    cents += i;
    if (i % 100 < 30) young += 1, young_age += i % 100;
  }
  testing_db::append_records(dir + "/BIG.DBF", records);
  char total[64];
  std::snprintf(total, sizeof total, " %llu records summed: %lld.%02lld", static_cast<unsigned long long>(live),
                static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  EXPECT_EQ(shown({"SET DELETED ON", "USE BIG", "SUM BALANCE"}).back(), total);
  EXPECT_EQ(shown({"SET DELETED ON", "USE BIG", "COUNT FOR AGE < 30"}).back(), " " + std::to_string(young) + " records");
  EXPECT_EQ(shown({"SET DELETED ON", "USE BIG", "SUM AGE FOR AGE < 30"}).back(),
            " " + std::to_string(young) + " records summed: " + std::to_string(young_age));
}

TEST_F(Query, ConditionsThatAreNotLogicalAndSumsOfTextAreReported) {
  h.make_table("EMPTY", {{"NAME", 'C', 10, 0}}, {});
  struct Case {
    std::vector<const char*> lines;
    const char* report;
  } cases[] = {
      {{"USE PEOPLE", "COUNT FOR AGE"}, "COUNT step 0: wrong type: FOR AGE"},
      {{"USE PEOPLE", "COUNT WHILE NAME"}, "COUNT step 0: wrong type: WHILE NAME"},
      {{"USE EMPTY", "COUNT FOR NAME"}, "COUNT step 0: wrong type: FOR NAME"},  // no record needed
      {{"USE PEOPLE", "SUM NAME"}, "SUM step 0: wrong type: SUM NAME"},
      {{"USE PEOPLE", "SUM AGE, NAME + 'X'"}, "SUM step 0: wrong type: SUM NAME + 'X'"},
      {{"USE EMPTY", "SUM NAME"}, "SUM step 0: wrong type: SUM NAME"},
      {{"USE PEOPLE", "LIST NAME FOR AGE + 1"}, "LIST step 0: wrong type: FOR AGE + 1"},
      {{"USE PEOPLE", "SET FILTER TO AGE"}, "SETFILTER step 0: wrong type: SET FILTER TO AGE"},
      {{"USE PEOPLE", "SUM AGE TO A, B"}, "SUM step 0: syntax error: SUM AGE TO A, B"},
      // Not a form with clauses (FOR twice): the single expression's fault, as LIST has always said it.
      {{"USE PEOPLE", "LIST NAME FOR AGE > 20 FOR AGE < 22"}, "LIST step 4: syntax error: unexpected at 7: FOR AGE > 20"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    typed(g, c.lines);
    EXPECT_EQ(report(g), c.report) << c.lines.back();
  }
}

TEST_F(Query, WithoutAFileTheySaySo) {
  for (const char* line : {"COUNT", "SUM AGE", "SET FILTER TO AGE > 1"})
    EXPECT_EQ(shown({line}).back(), " No database is in use") << line;
}

TEST_F(Query, TheFilterIsPassedOverByMovesListingsCountsAndCopies) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> rows;
  } cases[] = {
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "GO TOP", "? RECNO()"}, {"      2", "", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "? DBFILTER()"}, {"AGE > 20", "", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "LIST NAME"}, {"      2 *ANN", "      3  BOB", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "SET DELETED ON", "LIST NAME"}, {"      3  BOB", "", "", "", ""}},
      {{"USE PEOPLE INDEX NAMES", "SET FILT TO AGE < 22", "LIST NAME"}, {"      2 *ANN", "      1  CID", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO 'I' $ NAME", "GO BOTTOM", "? RECNO()"}, {"      1", "", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "COUNT"}, {"", "", "", "", " 2 records"}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "SUM AGE"}, {"", "", "", "", " 2 records summed: 43"}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "SET FILTER TO", "COUNT"}, {"", "", "", "", " 3 records"}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "SET FILTER TO", "? DBFILTER() + '|'"}, {"|", "", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "GO 1", "? NAME"}, {"CID", "", "", "", ""}},  // GO n goes there
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "USE PEOPLE", "? DBFILTER() + '|'"}, {"|", "", "", "", ""}},
      {{"USE PEOPLE", "SET FILTER TO AGE > 20", "SELECT 2", "? DBFILTER() + '|'"}, {"|", "", "", "", ""}},  // the area's own
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.lines), c.rows) << c.lines.back();
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("SET FILTER TO AGE <> 21").line("COPY TO KEPT SDF").run();
  EXPECT_EQ(testing_db::read_file(dir + "/KEPT.TXT"), "CID        20\r\nBOB        22\r\n\x1A");
}

}  // namespace
}  // namespace qz
