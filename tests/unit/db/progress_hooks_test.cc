// The engine's long loops report to the workspace's progress sink: what they do, of how many, to the
// end, and every piece of work that begins ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::scratch_dir;

// Every report asked for; the work in the order it began, with its last count.
struct Recorder final : ProgressSink {
  struct Work {
    std::string what;
    uint64_t total;
    ProgressUnit unit;
    uint64_t last = 0;
    int reports = 0;
    bool ended = false;
  };
  // Entries stay in the list after they end, so a test can check finished work; the kind of show
  // and the last argument are not recorded.
  void begin(std::string_view what, uint64_t total, ProgressUnit unit, ProgressShow, int64_t) override {
    work.push_back({std::string(what), total, unit});
    open.push_back(work.size() - 1);
  }
  // A count goes to the innermost open work, so a begin must come first. Counts may repeat but not
  // fall: 5, 5, 9 passes, 9 then 5 fails the test.
  uint64_t report(uint64_t done) override {
    Work& w = work[open.back()];
    EXPECT_GE(done, w.last) << w.what;
    w.last = done;
    ++w.reports;
    return 1;
  }
  void end() override {
    work[open.back()].ended = true;
    open.pop_back();
  }
  std::vector<Work> work;
  // Indexes into work, innermost last. They stay good when a nested begin makes the vector grow,
  // where pointers to its elements would not.
  std::vector<std::size_t> open;
};

class ProgressHooks : public ::testing::Test {
 protected:
  static constexpr int kRecords = 300;
  ProgressHooks() : dir(scratch_dir()), rt(std::make_unique<HeadlessTerminal>()) {
    rt.settings().default_dir = dir;
    make("P", kRecords);
    // Set only after P is filled, so a test starts with an empty record even if filling P reports
    // something.
    rt.db().set_progress(&rec);
  }
  // A failed ASSERT leaves only this function, not the test that called it.
  void make(const std::string& name, int n) {
    Workspace& ws = rt.db();
    ASSERT_TRUE(ws.create_table(name, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}}).ok());
    ASSERT_TRUE(ws.use(name, OpenMode::Exclusive).ok());
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(ws.current().append_blank().ok());
      // Names count down as record numbers go up: with n = 300, record 1 gets N300 and record 300
      // gets N1, so an index on NAME has to reorder the records.
      ASSERT_TRUE(ws.current().replace("NAME", Value::text("N" + std::to_string(n - i))).ok());
    }
    ASSERT_TRUE(ws.close_area().ok());
  }
  std::string dir;
  Runtime rt;
  Recorder rec;
};

TEST_F(ProgressHooks, EachLongLoopReportsToItsEnd) {
  // 120 records against P's 300, so a total taken from the wrong file shows up.
  make("SRC", 120);
  {
    Workspace& ws = rt.db();
    ASSERT_TRUE(ws.use("SRC").ok());
    ASSERT_TRUE(ws.copy_to_sdf("SRC").ok());
    Workspace::TransferCounts counts;
    // A name of its own, since the SDF copy has already taken SRC.TXT and a delimited copy ends in
    // .TXT too.
    ASSERT_TRUE(ws.copy_to("SRCD", {.form = Workspace::TransferForm::kDelimited}, &counts).ok());
    ASSERT_TRUE(ws.copy_to("SRC", {.form = Workspace::TransferForm::kCsv}, &counts).ok());
    ASSERT_TRUE(ws.close_area().ok());
  }
  // Appends from text files are measured in bytes read, so their expected totals are the file
  // sizes.
  const uint64_t sdf_size = testing_db::read_file(dir + "/SRC.TXT").size();
  const uint64_t delimited_size = testing_db::read_file(dir + "/SRCD.TXT").size();
  const uint64_t csv_size = testing_db::read_file(dir + "/SRC.CSV").size();
  using Form = Workspace::TransferForm;
  auto copy = [](Form form) {
    // The form is captured by value because the returned function runs long after this call's
    // parameter is gone.
    return [form](Workspace& ws) {
      Workspace::TransferCounts counts;
      return ws.copy_to("OUT", {.form = form}, &counts);
    };
  };
  auto append = [](const char* name, Form form) {
    return [name, form](Workspace& ws) {
      Workspace::TransferCounts counts;
      return ws.append_from(name, {.form = form}, &counts);
    };
  };
  constexpr uint64_t kP = 0;  // P's count as the case begins (the appends add to it)
  struct Case {
    const char* name;
    std::function<Status(Workspace&)> run;
    std::vector<std::string> what;  // the work begun, in order
    uint64_t total;                 // of the last work
    ProgressUnit unit;
    uint64_t short_of = 0;          // the last count reported falls short of the total by this
  } cases[] = {
      {"index", [](Workspace& ws) { return ws.current().create_index("BYNAME", "NAME"); }, {"Indexing P.DBF", "Writing BYNAME.NTX"}, kP,
       ProgressUnit::Records},
      {"reindex",
       [](Workspace& ws) {
         // The index must be open for reindex to have something to rebuild, so the build's two
         // pieces of work are listed twice.
         QZ_RETURN_IF_FAILED(ws.current().create_index("BYNAME", "NAME"));
         return ws.current().reindex();
       },
       {"Indexing P.DBF", "Writing BYNAME.NTX", "Indexing P.DBF", "Writing BYNAME.NTX"}, kP, ProgressUnit::Records},
      {"pack", [](Workspace& ws) { return ws.current().pack(); }, {"Packing P.DBF"}, kP, ProgressUnit::Records},
      {"pack with its index",
       [](Workspace& ws) {
         // With an index open, pack goes on to rebuild it, so the last work, whose total is
         // checked, is the index writing and not the packing.
         QZ_RETURN_IF_FAILED(ws.current().create_index("BYNAME", "NAME"));
         return ws.current().pack();
       },
       {"Indexing P.DBF", "Writing BYNAME.NTX", "Packing P.DBF", "Indexing P.DBF", "Writing BYNAME.NTX"}, kP, ProgressUnit::Records},
      {"copy sdf", [](Workspace& ws) { return ws.copy_to_sdf("OUT"); }, {"Copying to OUT.TXT"}, kP,
       ProgressUnit::Records},
      {"append dbf", [](Workspace& ws) { return ws.append_from("SRC", false); }, {"Appending from SRC.DBF"}, 120,
       ProgressUnit::Records},
      {"append sdf", [](Workspace& ws) { return ws.append_from("SRC", true); }, {"Appending from SRC.TXT"}, sdf_size,
       ProgressUnit::Percent, 1},  // the end-of-file mark
      {"copy data", copy(Form::kData), {"Copying to OUT.DBF"}, kP, ProgressUnit::Records},
      {"copy delimited", copy(Form::kDelimited), {"Copying to OUT.TXT"}, kP, ProgressUnit::Records},
      {"copy csv", copy(Form::kCsv), {"Copying to OUT.CSV"}, kP, ProgressUnit::Records},
      {"append delimited", append("SRCD", Form::kDelimited), {"Appending from SRCD.TXT"}, delimited_size,
       ProgressUnit::Percent, 1},
      {"append csv", append("SRC", Form::kCsv), {"Appending from SRC.CSV"}, csv_size, ProgressUnit::Percent},
      {"restructure",
       [](Workspace& ws) {
         Workspace::RestructureCounts counts;
         return ws.restructure(1, "NEW", {{"NAME", 'C', 12, 0}}, {}, &counts);
       },
       {"Rebuilding P.DBF"}, kP, ProgressUnit::Records},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.work.clear();
    Workspace& ws = rt.db();
    ws.select(1);
    ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
    // Read before the command runs, because an append changes the record count.
    const uint64_t total = c.total == kP ? ws.current().lastrec() : c.total;
    ASSERT_TRUE(c.run(ws).ok());
    ASSERT_TRUE(ws.close_area().ok());
    // Stops here on a mismatch, since the checks below index rec.work by the expected list.
    ASSERT_EQ(rec.work.size(), c.what.size());
    EXPECT_TRUE(rec.open.empty());
    for (std::size_t i = 0; i < c.what.size(); ++i) {
      EXPECT_EQ(rec.work[i].what, c.what[i]);
      EXPECT_TRUE(rec.work[i].ended);
    }
    const Recorder::Work& w = rec.work.back();
    EXPECT_EQ(w.total, total);
    EXPECT_EQ(w.unit, c.unit);
    // With short_of 1, a file of 5000 bytes passes from a last count of 4999.
    EXPECT_GE(w.last, total - c.short_of);  // reported to the end
    EXPECT_GE(w.reports, 1);
  }
}

// A search the engine makes through the record bytes (the condition a relation of a field to a
// constant) reports once it has gone on for a while, to its end; a short one begins no work at all.
TEST_F(ProgressHooks, ASearchThroughTheRecordsReportsOnceItProvesLong) {
  constexpr int kMany = 20000;
  Workspace& ws = rt.db();
  ASSERT_TRUE(ws.create_table("BIG", {{"NAME", 'C', 10, 0}}).ok());
  ASSERT_TRUE(ws.use("BIG", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  a.set_buffered(true);
  for (int i = 1; i <= kMany; ++i) {
    ASSERT_TRUE(a.append_blank().ok());
    // Names count up here, so the number in a name is its record number and N30 is first met at
    // record 30.
    ASSERT_TRUE(a.replace(0, Value::text("N" + std::to_string(i))).ok());
  }
  a.set_buffered(false);
  // Drops whatever the table's making and filling may have reported.
  rec.work.clear();
  ASSERT_TRUE(a.set_locate_text("NAME = 'N30'").ok());
  ASSERT_TRUE(a.go_top().ok());
  ASSERT_TRUE(a.skip_to_candidate().ok());
  EXPECT_EQ(a.recno(), 30u);
  EXPECT_TRUE(rec.work.empty());
  // Every name is N followed by digits, so nothing matches and the search must pass all 20000
  // records.
  ASSERT_TRUE(a.set_locate_text("NAME = 'NOBODY'").ok());
  // The first search stopped at record 30; without this the second would not start from the first
  // record.
  ASSERT_TRUE(a.go_top().ok());
  ASSERT_TRUE(a.skip_to_candidate().ok());
  EXPECT_TRUE(a.eof());
  ASSERT_EQ(rec.work.size(), 1u);
  EXPECT_EQ(rec.work[0].what, "Searching BIG.DBF");
  EXPECT_EQ(rec.work[0].total, static_cast<uint64_t>(kMany));
  EXPECT_GE(rec.work[0].last, static_cast<uint64_t>(kMany));
  EXPECT_TRUE(rec.work[0].ended);
}

TEST_F(ProgressHooks, WorkAbandonedAtTheErrorReportEnds) {
  // A key that fails half way: the error report's Abort leaves the build, and the work with it.
  Workspace& ws = rt.db();
  ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
  // The answer must be waiting before the build starts, as the error comes up inside create_index.
  static_cast<HeadlessTerminal&>(rt.terminal()).answer('A');
  // Records 1 to 99 give their NAME as key; record 100 divides by zero. The exception passes
  // through EXPECT_OK before there is a status to check, and a plain return would fail the
  // EXPECT_THROW.
  EXPECT_THROW(EXPECT_OK(ws.current().create_index("BAD", "IIF(RECNO() < 100, NAME, 1/0)")), AbortCommand);
  // A full build begins two pieces of work; this one fails while reading keys, so the writing
  // never begins.
  ASSERT_EQ(rec.work.size(), 1u);
  EXPECT_TRUE(rec.work[0].ended);
  EXPECT_TRUE(rec.open.empty());
  // 99 keys succeed before the failure, so the last count must have come within one of them.
  EXPECT_GE(rec.work[0].last, 98u);
}

}  // namespace
}  // namespace qz
