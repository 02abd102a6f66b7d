// Three users in a sticky directory: ann owns CUST (its memo file and index CUSTN), shared with her
// group, which bob is in and cid is not. What one leaves or plants beside the files steers the others
// only where it could have been made by someone who may change the files: cid's rename marker and
// change mark are ignored (said once a session), bob's mark left by a killed change counts for all;
// what ann's killed rebuild leaves goes at the next USE of one who may remove it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "runtime/console/keys.h"
#include "runtime/os/io.h"
#include "support/keys.h"
#include "support/scenes.h"
#include "support/shell_harness.h"
#include "support/three_users.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::ShellHarness;
using test::ThreeUsers;

struct Neighbours : ::testing::Test {
  ThreeUsers users;
  std::string dir = users.dir();

  void SetUp() override {
    if (!users.skip_reason().empty()) GTEST_SKIP() << users.skip_reason();
    ShellHarness maker(dir);
    maker.make_table("CUST", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}},
                     {{Value::text("BOB"), Value::memo("bob's")}, {Value::text("ANN"), Value::memo("ann's")}});
    Workspace& ws = maker.rt.db();
    ASSERT_TRUE(ws.use("CUST", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("CUSTN", "NAME").ok());
    ws.close_all();
    for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTN.NTX"}) users.give(path(f), ThreeUsers::kAnn, 0664);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Types each line in a shell of who's and gives back row 24 after each, "|" between them.
  std::string rows_after(ThreeUsers::Who who, const std::vector<std::string>& lines) const {
    return users.as(who, [&] {
      ShellHarness h(dir);
      h.rt.settings().exclusive = false;
      std::string seen;
      std::vector<test::Scene> scenes;
      for (const std::string& l : lines)
        scenes.push_back({test::keys({l.c_str(), "\r"}), [&] { seen += (seen.empty() ? "" : "|") + h.row(24); }});
      test::play(h, scenes);
      return seen;
    });
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A change mark as index_mark.h lays it out, for the index as it is now, its first slot marked.
  std::string forged_mark() const {
    struct stat st;
    EXPECT_EQ(::stat(path("CUSTN.NTX").c_str(), &st), 0);
    std::string m = "QZRIXCHG";
    for (uint64_t v : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)})
      for (int i = 0; i < 8; ++i) m.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    m += std::string(1024, '\0');
    m[24] = 1;
    return m;
  }
};

constexpr char kRenameIgnored[] = " File CUST.DBF.ren~ is not a marker to trust...Ignored";
constexpr char kMarkIgnored[] = " File CUSTN.NTX.chg~ is not a marker to trust...Ignored";
constexpr char kStale[] = " Index CUSTN.NTX may be out of date...Reindex it";
constexpr char kSeekRefused[] = " Index CUSTN.NTX may be out of date...Seek not done";
constexpr char kReadOnly[] = " File CUST.DBF is read-only for you...Changes not possible";

// cid's file at the rename marker's name (a marker that would remove ann's memo file), or cid's link
// there: neither blocks ann's or bob's USE, each is said once a session, and nothing is followed.
TEST_F(Neighbours, AnOutsidersRenameMarkerNeverBlocksTheOpen) {
  struct stat memo;
  ASSERT_EQ(::stat(path("CUST.DBT").c_str(), &memo), 0);
  const std::string removal = "QZRIX rename set\nD " + std::to_string(memo.st_dev) + " " + std::to_string(memo.st_ino) +
                              "\n" + path("CUST.DBT") + "\n.\n";
  const std::function<void()> plants[] = {
      [&] { testing_db::write_file(path("CUST.DBF.ren~"), removal); },
      [&] { fs::create_symlink(path("CUST.DBT"), path("CUST.DBF.ren~")); },
  };
  const std::string memo_bytes = testing_db::read_file(path("CUST.DBT"));
  for (const auto& plant : plants) {
    EXPECT_EQ(users.as(ThreeUsers::kCid, [&] {
                plant();
                return std::string("planted");
              }),
              "planted");
    for (ThreeUsers::Who who : {ThreeUsers::kAnn, ThreeUsers::kBob})
      EXPECT_EQ(rows_after(who, {"USE CUST", "? RECCOUNT()", "USE CUST"}), std::string(kRenameIgnored) + "||") << who;
    EXPECT_EQ(testing_db::read_file(path("CUST.DBT")), memo_bytes);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path("CUST.DBF.ren~"))));
    fs::remove(path("CUST.DBF.ren~"));
  }
}

// bob's change killed after its mark was taken: the mark counts for ann, and for cid, who only reads
// the file; once the mark is open to all (its mode changed), it counts for nobody. cid's forged mark
// is ignored by ann and bob, never written or cleared by their changes, and their SEEK answers.
TEST_F(Neighbours, OnlyMarksOfThoseWhoMayChangeTheIndexMakeItStale) {
  const std::string killed = users.as(ThreeUsers::kBob, [&] {
    ShellHarness h(dir);
    Workspace& ws = h.rt.db();
    if (!ws.use("CUST").ok() || !ws.current().open_index("CUSTN").ok() || !ws.current().rlock().ok()) return std::string("no lock");
    set_io_fault_hook([](IoOp op, const std::string& p) {
      if (op == IoOp::Write && p.ends_with("CUST.DBF")) raise(SIGKILL);
      return 0;
    });
    (void)ws.current().replace("NAME", Value::text("ZED"));  // killed at its first write
    return std::string("not killed");
  });
  EXPECT_EQ(killed, "the child ended by signal 9 after: ");
  ASSERT_TRUE(fs::exists(path("CUSTN.NTX.chg~")));
  EXPECT_EQ(rows_after(ThreeUsers::kAnn, {"USE CUST INDEX CUSTN", "SEEK 'ANN'"}), std::string(kStale) + "|" + kSeekRefused);
  EXPECT_EQ(rows_after(ThreeUsers::kCid, {"USE CUST INDEX CUSTN", "SEEK 'ANN'"}), std::string(kReadOnly) + "|" + kSeekRefused);
  ASSERT_EQ(::chmod(path("CUSTN.NTX.chg~").c_str(), 0666), 0);
  EXPECT_EQ(rows_after(ThreeUsers::kAnn, {"USE CUST INDEX CUSTN", "SEEK 'ANN'", "? FOUND()"}),
            std::string(kMarkIgnored) + "||");
  fs::remove(path("CUSTN.NTX.chg~"));

  const std::string forged = forged_mark();
  EXPECT_EQ(users.as(ThreeUsers::kCid, [&] {
              testing_db::write_file(path("CUSTN.NTX.chg~"), forged);
              return std::string("planted");
            }),
            "planted");
  for (ThreeUsers::Who who : {ThreeUsers::kAnn, ThreeUsers::kBob}) {
    EXPECT_EQ(rows_after(who, {"USE CUST INDEX CUSTN", "SEEK 'BOB'", "REPLACE NAME WITH 'BOBBY'", "SEEK 'BOBBY'",
                               "USE CUST INDEX CUSTN", "REPLACE NAME WITH 'BOB'", "SEEK 'BOB'"}),
              std::string(kMarkIgnored) + "||||||")
        << who;
    EXPECT_EQ(testing_db::read_file(path("CUSTN.NTX.chg~")), forged) << who;
  }
}

// ann's MODI STRU killed while it copies the records: what it left (the structure file, the new data
// and memo files) stays through the USE of cid, who may not remove it, and of bob, who may not remove
// ann's files in a sticky directory, and goes at ann's next USE.
TEST_F(Neighbours, AKilledRebuildsLeftoversGoAtTheNextUseOfOneWhoMay) {
  const std::vector<std::string> before = files();
  const std::string killed = users.as(ThreeUsers::kAnn, [&] {
    ShellHarness h(dir);
    h.rt.settings().exclusive = false;
    for (int k : test::keys({"USE CUST\rMODI STRU\r", key::kDown, key::kDown, "X\rC\r3\r\r", key::kCtrlEnd}))
      test::script_key(h.term(), k);
    set_io_fault_hook([calls = 0](IoOp op, const std::string& p) mutable {
      if (op == IoOp::Write && p.ends_with("/TDBFQZR.DBF") && ++calls == 2) raise(SIGKILL);  // the first records
      return 0;
    });
    h.run();
    return std::string("not killed");
  });
  EXPECT_EQ(killed, "the child ended by signal 9 after: ");
  std::vector<std::string> left = before;
  left.insert(left.end(), {"TDBFQZR.DBF", "TDBFQZR.DBT", "XDBFQZR.DBF"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(files(), left);
  for (ThreeUsers::Who who : {ThreeUsers::kCid, ThreeUsers::kBob}) {
    EXPECT_EQ(rows_after(who, {"USE CUST"}), who == ThreeUsers::kCid ? kReadOnly : "") << who;
    EXPECT_EQ(files(), left) << who;
  }
  EXPECT_EQ(rows_after(ThreeUsers::kAnn, {"USE CUST"}), "");
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace qz
