// A data file this user may read but not write, in the engine: opened read-only, it takes its locks
// as a reader (they hold writers off, and are held off only by another user's locks), refuses every
// change and exclusive use with the cause, and never waits on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "db_fixture.h"
#include "support/ordinary_user.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using test::OrdinaryUser;

class ReadOnlyFile : public DbTest {
 protected:
  ReadOnlyFile() { settings.default_dir = dir = scratch.dir; }
  void SetUp() override {
    Workspace ws(settings);
    make_people(ws, {"CID", "ANN", "BOB"});
  }
  // PEOPLE.DBF becomes the acting user's, mode 444.
  void read_only(OrdinaryUser& user) {
    user.as_root([&] {
      ASSERT_EQ(::chown(path("PEOPLE.DBF").c_str(), user.uid(), static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(::chmod(path("PEOPLE.DBF").c_str(), 0444), 0);
    });
  }
  test::Reachable scratch;
};

TEST_F(ReadOnlyFile, OpensReadOnlyAndRefusesEveryChangeWithTheCause) {
  OrdinaryUser user;
  read_only(user);
  Workspace ws(settings);
  const Status opened = ws.use("PEOPLE");
  ASSERT_TRUE(opened.ok()) << opened.message();
  WorkArea& a = ws.current();
  EXPECT_FALSE(a.writable());
  ASSERT_EQ(a.notices().size(), 1u);
  EXPECT_EQ(a.notices()[0].kind, Notice::Kind::kReadOnly);
  EXPECT_EQ(a.notices()[0].file, "PEOPLE.DBF");
  EXPECT_OK(a.flock());  // a reader's file lock
  const Status changes[] = {a.replace("NAME", Value::text("X")), a.delete_record(), a.recall(), a.append_blank(),
                            a.pack(), a.zap()};
  for (const Status& st : changes) EXPECT_EQ(st.refusal(), Notice::Kind::kReadOnly) << st.message();
  EXPECT_FALSE(ws.neterr());

  // Exclusive use is refused as well: the area is empty and nobody else is blamed.
  const Status excl = ws.use("PEOPLE", OpenMode::Exclusive);
  EXPECT_EQ(excl.refusal(), Notice::Kind::kReadOnly) << excl.message();
  EXPECT_FALSE(ws.current().used());
  EXPECT_FALSE(ws.neterr());
}

TEST_F(ReadOnlyFile, AReadersLocksHoldWritersOffAndOnlyAnotherUsersLocksHoldItOff) {
  Workspace reader(settings), second(settings), writer(settings);
  ASSERT_TRUE(writer.use("PEOPLE").ok());  // opened for writing while it could be
  ASSERT_TRUE(writer.current().writable());
  OrdinaryUser user;
  read_only(user);
  ASSERT_TRUE(reader.use("PEOPLE").ok());
  ASSERT_TRUE(second.use("PEOPLE").ok());
  ASSERT_FALSE(reader.current().writable());
  WorkArea& r = reader.current();
  WorkArea& w = writer.current();

  EXPECT_OK(r.rlock());                    // record 1
  EXPECT_TRUE(w.rlock().in_use());         // held off that record ...
  EXPECT_OK(w.go_to(2));
  EXPECT_OK(w.rlock());                    // ... not another
  EXPECT_OK(r.go_to(2));
  EXPECT_TRUE(r.rlock().in_use());         // the writer's lock holds the reader off: another user
  w.unlock();

  EXPECT_OK(r.flock());
  EXPECT_OK(second.current().flock());     // readers share it
  EXPECT_TRUE(w.flock().in_use());
  EXPECT_TRUE(w.rlock().in_use());
  EXPECT_TRUE(w.append_blank().in_use());  // the append lock lies in the file lock's range
  r.unlock();
  second.current().unlock();
  EXPECT_OK(w.flock());
  EXPECT_TRUE(r.flock().in_use());
}

TEST_F(ReadOnlyFile, AMemoFileOnlyReadMakesTheWholeFileReadOnly) {
  Workspace maker(settings);
  ASSERT_TRUE(maker.create_table("NOTES", {{"ID", 'N', 4, 0}, {"TEXT", 'M', 10, 0}}).ok());
  OrdinaryUser user;
  user.as_root([&] {
    ASSERT_EQ(::chown(path("NOTES.DBF").c_str(), user.uid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(path("NOTES.DBT").c_str(), user.uid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(path("NOTES.DBT").c_str(), 0444), 0);
  });
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("NOTES", OpenMode::Exclusive).ok());  // the data file may be held
  WorkArea& a = ws.current();
  EXPECT_TRUE(a.exclusive());
  EXPECT_FALSE(a.writable());
  ASSERT_EQ(a.notices().size(), 1u);
  EXPECT_EQ(a.notices()[0].kind, Notice::Kind::kReadOnly);
  EXPECT_EQ(a.notices()[0].file, "NOTES.DBT");
  EXPECT_EQ(a.append_blank().refusal(), Notice::Kind::kReadOnly);
  EXPECT_EQ(std::filesystem::file_size(path("NOTES.DBF")), 32u + 2 * 32u + 1u + 1u);  // header and end byte only
}

// A FIFO opened for reading waits for a writer: neither under the data file's name nor the memo
// file's does an open wait.
TEST_F(ReadOnlyFile, AFifoNeverHoldsTheOpen) {
  Workspace maker(settings);
  ASSERT_TRUE(maker.create_table("NOTES", {{"ID", 'N', 4, 0}, {"TEXT", 'M', 10, 0}}).ok());
  std::filesystem::remove(path("NOTES.DBT"));
  ASSERT_EQ(::mkfifo(path("NOTES.DBT").c_str(), 0444), 0);
  ASSERT_EQ(::mkfifo(path("PIPE.DBF").c_str(), 0444), 0);
  OrdinaryUser user;  // not even for writing, so only a read-only open is left to try
  Workspace ws(settings);
  EXPECT_EQ(ws.use("PIPE").refusal(), Notice::Kind::kNotRegular);
  ASSERT_TRUE(ws.use("NOTES").ok());
  const auto& notices = ws.current().notices();
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const Notice& n) {
    return n.kind == Notice::Kind::kMemoMissing && n.file == "NOTES.DBT";
  }));

}

}  // namespace
}  // namespace qz
