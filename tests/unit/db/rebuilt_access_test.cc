// Who may use a file, through every command that writes it anew: the data, memo and index files of a
// group-shared 664 file with an ACL entry for another user keep owner, group, mode, ACL and
// attributes (getfacl says so); a part that cannot be given is a notice and the command is done;
// the marks made beside a shared file take its group, mode and ACL.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "db_fixture.h"
#include "index_check.h"
#include "runtime/db/index_mark.h"
#include "runtime/os/io.h"
#include "support/access.h"
#include "support/status.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing_db::make_runtime;

struct Command {
  const char* name;
  std::vector<std::string> replaced;  // the files put in place of others, the main one first
  std::function<Status(Workspace&)> run;
};

Status open_people(Workspace& ws, bool with_index) {
  QZ_RETURN_IF_FAILED(ws.use("PEOPLE", OpenMode::Exclusive));
  return with_index ? ws.current().open_index("NAMES") : Status();
}

// A maintenance command on PEOPLE, opened exclusively (with NAMES.NTX when with_index).
std::function<Status(Workspace&)> on_people(bool with_index, Status (WorkArea::*work)()) {
  return [=](Workspace& ws) {
    QZ_RETURN_IF_FAILED(open_people(ws, with_index));
    return (ws.current().*work)();
  };
}

// A structure rebuild's new files (memo and index too) put in place of target's.
Status install(Workspace& ws, const std::string& target, bool index) {
  QZ_RETURN_IF_FAILED(ws.create_table("REBUILT", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}, {"X", 'C', 3, 0}}));
  if (index) {
    QZ_RETURN_IF_FAILED(ws.use("REBUILT", OpenMode::Exclusive));
    QZ_RETURN_IF_FAILED(ws.current().create_index("RNAMES", "NAME"));
    QZ_RETURN_IF_FAILED(ws.close_area());
  }
  const std::string dir = ws.settings().default_dir;
  std::vector<std::pair<std::string, std::string>> indexes;
  if (index) indexes.emplace_back(dir + "/RNAMES.NTX", dir + "/NAMES.NTX");
  return ws.install_rebuilt("REBUILT", target, indexes);
}

const Command kCommands[] = {
    {"PACK", {"PEOPLE.DBF", "NAMES.NTX"}, on_people(true, &WorkArea::pack)},
    {"PACK without an index", {"PEOPLE.DBF"}, on_people(false, &WorkArea::pack)},
    {"ZAP", {"PEOPLE.DBF", "PEOPLE.DBT", "NAMES.NTX"}, on_people(true, &WorkArea::zap)},
    {"REINDEX", {"NAMES.NTX"}, on_people(true, &WorkArea::reindex)},
    {"INDEX ON over an existing index", {"NAMES.NTX"},
     [](Workspace& ws) {
       QZ_RETURN_IF_FAILED(open_people(ws, false));
       return ws.current().create_index("NAMES", "NAME");
     }},
    {"the structure rebuild", {"PEOPLE.DBF", "PEOPLE.DBT", "NAMES.NTX"},
     [](Workspace& ws) { return install(ws, "PEOPLE", true); }},
    // The old file had no memo file: the new one takes the data file's.
    {"the structure rebuild adding a memo file", {"PLAIN.DBF", "PLAIN.DBT"},
     [](Workspace& ws) { return install(ws, "PLAIN", false); }},
};

struct RebuiltAccess : ::testing::Test {
  std::string dir = testing_db::scratch_dir();

  void SetUp() override {
    if (const std::string why = test::access_unsupported(dir); !why.empty()) GTEST_SKIP() << why;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // PEOPLE (NAME, NOTE memo) with ANN, BOB (deleted), CID, NAMES.NTX on NAME, and PLAIN without a
  // memo file: every file shared.
  void make_files() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto rt = make_runtime(dir);
    Workspace& ws = rt->db();
    ASSERT_TRUE(ws.create_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    for (const char* n : {"ANN", "BOB", "CID"}) {
      EXPECT_OK(ws.current().append_blank());
      EXPECT_OK(ws.current().replace("NAME", Value::text(n)));
      EXPECT_OK(ws.current().replace("NOTE", Value::memo(std::string("memo of ") + n)));
    }
    EXPECT_OK(ws.current().go_to(2));
    EXPECT_OK(ws.current().delete_record());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ASSERT_TRUE(ws.close_area().ok());
    ASSERT_TRUE(ws.create_table("PLAIN", {{"NAME", 'C', 10, 0}}).ok());
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.DBT", "NAMES.NTX", "PLAIN.DBF"}) ASSERT_TRUE(test::share(path(f))) << f;
  }
  FileId id(const std::string& name) const {
    FileId out;
    EXPECT_TRUE(file_id(path(name), &out)) << name;
    return out;
  }
};

TEST_F(RebuiltAccess, EveryRebuildingCommandKeepsWhoMayUseItsFiles) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    make_files();
    std::vector<FileId> before;
    for (const std::string& f : c.replaced) before.push_back(fs::exists(path(f)) ? id(f) : FileId{});
    auto rt = make_runtime(dir);
    EXPECT_OK(c.run(rt->db()));
    EXPECT_TRUE(rt->db().access_notices().empty());
    for (std::size_t i = 0; i < c.replaced.size(); ++i) {
      const std::string& f = c.replaced[i];
      EXPECT_NE(id(f), before[i]) << f << " was not written anew";
      EXPECT_EQ(test::getfacl(path(f)), test::shared_facl()) << f;
      EXPECT_EQ(test::attribute(path(f)), test::kAttributeValue) << f;
    }
  }
}

TEST_F(RebuiltAccess, APartThatCannotBeKeptIsANoticeAndTheCommandIsDone) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    make_files();
    auto rt = make_runtime(dir);
    set_io_fault_hook([](IoOp op, const std::string&) { return op == IoOp::Acl ? ENOTSUP : 0; });
    const Status st = c.run(rt->db());
    set_io_fault_hook(nullptr);
    EXPECT_OK(st);
    const std::vector<Notice>& notices = rt->db().access_notices();
    ASSERT_EQ(notices.size(), c.replaced.size());
    for (std::size_t i = 0; i < notices.size(); ++i) {
      EXPECT_EQ(notices[i].kind, Notice::Kind::kAccessNotKept);
      EXPECT_EQ(notices[i].lost, kAccessAcl);
      if (i == 0) EXPECT_EQ(notices[i].file, c.replaced[0]);
    }
    for (const std::string& f : c.replaced) {
      const std::string facl = test::getfacl(path(f));
      EXPECT_NE(facl.find("# group: " + std::to_string(test::shared_group())), std::string::npos) << f << facl;
      EXPECT_EQ(facl.find("user:65534"), std::string::npos) << f << facl;
    }
    // The next command that keeps everything says nothing.
    if (rt->db().current().used()) {
      EXPECT_OK(rt->db().current().reindex());
      EXPECT_TRUE(rt->db().access_notices().empty());
    }
  }
}

// The change mark beside an index and the rename marker beside a data file, caught while they exist:
// whoever may change the file may mark it and finish its renames; the owner stays their writer.
TEST_F(RebuiltAccess, TheMarksBesideASharedFileTakeWhoMayUseIt) {
  make_files();
  if (::geteuid() == 0) {
    for (const char* f : {"PEOPLE.DBF", "NAMES.NTX"})
      ASSERT_EQ(::chown(path(f).c_str(), test::kAclUser, static_cast<gid_t>(-1)), 0);
  }
  auto rt = make_runtime(dir);
  Workspace& ws = rt->db();
  std::map<std::string, std::string> seen;
  // Data is written while the change mark is there, files are renamed while the marker is.
  set_io_fault_hook([&](IoOp op, const std::string&) {
    for (const std::string& mark : {mark_path(path("NAMES.NTX")), path("PEOPLE.DBF.ren~")})
      if ((op == IoOp::Write || op == IoOp::Rename) && fs::exists(mark) && !seen.count(mark))
        seen[mark] = test::getfacl(mark);
    return 0;
  });
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  ASSERT_TRUE(ws.current().open_index("NAMES").ok());
  ASSERT_TRUE(ws.current().rlock().ok());
  EXPECT_OK(ws.current().replace("NAME", Value::text("ABE")));
  ws.close_all();
  EXPECT_OK(install(ws, "PEOPLE", false));
  set_io_fault_hook(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [mark, facl] : seen) EXPECT_EQ(facl, test::shared_facl()) << mark;
}

}  // namespace
}  // namespace qz
