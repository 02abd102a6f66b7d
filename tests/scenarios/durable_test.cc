// Commands that write many records end with what they wrote on the disk: every file a command wrote
// is synced after its last write, once (not once per record), whether it was written in place (REPLACE
// ALL, APPEND FROM, COPY TO) or beside its old self and renamed over it (PACK, ZAP, REINDEX, INDEX ON).
// A data file that records are appended to is synced twice for a block of them: the records before
// the count that takes them in is written, then the count.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/os/io.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

struct Op {
  IoOp op;
  std::string file;  // the last part of the path
};

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST(Durable, BulkCommandsSyncEachFileTheyWroteOnceAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> written;  // files the command must have written (and so synced)
    const char* appended = "";         // the data file it appends one block of records to
  } cases[] = {
      {"REPLACE ALL, an index on the field", {"USE PEOPLE INDEX BYAGE", "REPLACE ALL AGE WITH AGE + 1"}, {"PEOPLE.DBF", "BYAGE.NTX"}},
      {"REPLACE ALL of a memo", {"USE PEOPLE", "REPLACE ALL NOTES WITH NAME"}, {"PEOPLE.DBF", "PEOPLE.DBT"}},
      {"APPEND FROM data file, memos", {"USE PEOPLE INDEX BYAGE", "APPEND FROM OTHERS"}, {"PEOPLE.DBF", "PEOPLE.DBT", "BYAGE.NTX"}, "PEOPLE.DBF"},
      {"APPEND FROM SDF", {"USE PEOPLE INDEX BYAGE", "APPEND FROM ROWS SDF"}, {"PEOPLE.DBF", "BYAGE.NTX"}, "PEOPLE.DBF"},
      {"COPY TO SDF", {"USE PEOPLE", "COPY TO OUT SDF"}, {"OUT.TXT"}},
      {"COPY TO STRUCTURE EXTENDED", {"USE PEOPLE", "COPY TO SHAPE STRU EXTE"}, {"SHAPE.DBF"}, "SHAPE.DBF"},
      {"PACK", {"USE PEOPLE INDEX BYAGE", "PACK"}, {"PEOPLE.DBF.new~", "BYAGE.NTX.new~"}},
      {"ZAP", {"USE PEOPLE INDEX BYAGE", "ZAP"}, {"PEOPLE.DBF.new~", "PEOPLE.DBT.new~", "BYAGE.NTX.new~"}},
      {"REINDEX", {"USE PEOPLE INDEX BYAGE", "REINDEX"}, {"BYAGE.NTX.new~"}},
      {"INDEX ON", {"USE PEOPLE", "INDEX ON NAME TO BYNAME"}, {"BYNAME.NTX.new~"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testing_db::scratch_dir();
    ShellHarness h(dir);
    // PEOPLE (with a memo field), every tenth record deleted, an index on AGE; OTHERS of the same
    // structure; ROWS.TXT, SDF text of PEOPLE's fields.
    std::vector<std::vector<Value>> recs;
    std::string sdf;
    for (int i = 0; i < 300; ++i) {
      recs.push_back({Value::text("P" + std::to_string(i)), Value::number(20 + i % 50, 3, 0), Value::memo("note " + std::to_string(i))});
      std::string name = "S" + std::to_string(i);
      name.resize(10, ' ');
      sdf += name + " 42\r\n";
    }
    const std::vector<FieldDesc> fields = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"NOTES", 'M', 10, 0}};
    h.make_table("PEOPLE", fields, recs);
    h.make_table("OTHERS", fields, recs);
    testing_db::write_file(dir + "/ROWS.TXT", sdf + "\x1A");
    {
      Workspace& ws = h.rt.db();
      ws.select(ShellHarness::kScratchArea);
      ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
      for (uint32_t r = 10; r <= 300; r += 10) {
        ASSERT_TRUE(ws.current().go_to(r).ok());
        ASSERT_TRUE(ws.current().delete_record().ok());
      }
      ASSERT_TRUE(ws.current().create_index("BYAGE", "AGE").ok());
      ASSERT_TRUE(ws.close_area().ok());
      ws.select(1);
    }

    std::vector<Op> ops;
    set_io_fault_hook([&ops](IoOp op, const std::string& path) {
      // The marks beside the indexes (NAME.NTX.chg~) last only while the command runs and are gone
      // when it ends: nothing of them is to survive.
      if ((op == IoOp::Write || op == IoOp::Sync) && path.find(".chg~") == std::string::npos)
        ops.push_back({op, base_name(path)});
      return 0;
    });
    for (const std::string& l : c.lines) h.line(l);
    h.run();
    set_io_fault_hook(nullptr);
    EXPECT_EQ(h.model_row(24), "");

    std::map<std::string, int> last_write, syncs, last_sync;
    for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
      if (ops[i].op == IoOp::Write) last_write[ops[i].file] = i;
      else {
        ++syncs[ops[i].file];
        last_sync[ops[i].file] = i;
      }
    }
    for (const std::string& f : c.written) EXPECT_TRUE(last_write.count(f)) << f << " was not written";
    for (const auto& [file, at] : last_write) {
      EXPECT_TRUE(last_sync.count(file) && last_sync[file] > at) << file << " not synced after its last write";
      EXPECT_LE(syncs[file], file == c.appended ? 2 : 1) << file << " synced too often";
    }
  }
}

// A change of one record syncs only what keeps the files sound at a power cut: nothing for a replace
// that no index sees; for a replace that moves a key, the mark (and its directory) before the change
// and the data and the index before the mark is given back; for an append, the record before the
// count that takes it in (and, with an index, the count with the index before the mark goes).
TEST(Durable, ASingleRecordChangeSyncsOnlyWhatKeepsTheFilesSound) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::multiset<std::string> syncs;  // "dir": the directory
  } cases[] = {
      {"REPLACE, no index", {"USE PEOPLE", "GO 5", "REPLACE AGE WITH 1"}, {}},
      {"REPLACE of a field in no key", {"USE PEOPLE INDEX BYNAME", "GO 5", "REPLACE AGE WITH 1"}, {}},
      {"REPLACE of the key", {"USE PEOPLE INDEX BYNAME", "GO 5", "REPLACE NAME WITH 'X'"},
       {"BYNAME.NTX.chg~", "dir", "PEOPLE.DBF", "BYNAME.NTX"}},
      {"APPEND BLANK, no index", {"USE PEOPLE", "APPEND BLANK"}, {"PEOPLE.DBF"}},
      {"APPEND BLANK, an index", {"USE PEOPLE INDEX BYNAME", "APPEND BLANK"},
       {"BYNAME.NTX.chg~", "dir", "PEOPLE.DBF", "PEOPLE.DBF", "BYNAME.NTX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testing_db::scratch_dir();
    ShellHarness h(dir);
    std::vector<std::vector<Value>> recs;
    for (int i = 0; i < 20; ++i) recs.push_back({Value::text("P" + std::to_string(i)), Value::number(i, 3, 0), Value::memo("m")});
    h.make_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"NOTES", 'M', 10, 0}}, recs);
    {
      Workspace& ws = h.rt.db();
      ws.select(ShellHarness::kScratchArea);
      ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
      ASSERT_TRUE(ws.current().create_index("BYNAME", "NAME").ok());
      ASSERT_TRUE(ws.close_area().ok());
      ws.select(1);
    }
    std::multiset<std::string> syncs;
    set_io_fault_hook([&](IoOp op, const std::string& path) {
      if (op == IoOp::Sync) syncs.insert(path == dir ? "dir" : base_name(path));
      return 0;
    });
    for (const std::string& l : c.lines) h.line(l);
    h.run();
    set_io_fault_hook(nullptr);
    EXPECT_EQ(h.model_row(24), "");
    EXPECT_EQ(syncs, c.syncs);
  }
}

}  // namespace
}  // namespace qz
