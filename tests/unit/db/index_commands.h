// The commands that change an indexed file (REPLACE of a key, REPLACE ALL of a key, APPEND BLANK,
// APPEND FROM, ZAP, PACK), each as the shell runs it, and the file with two indexes they change: what
// the kill, fault and power-cut tests run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "db_fixture.h"
#include "index_check.h"

namespace qz::testing_db {

constexpr int kRecords = 16;
inline const char* const kIndexes[] = {"CUSTN", "CUSTC"};

struct Command {
  const char* name;
  bool exclusive;
  std::function<Status(Workspace&)> run;
};

inline std::string name_of(int i) { return "NAME " + std::string(static_cast<std::size_t>(i % 7 + 1), 'A' + i % 26) + std::to_string(i); }

inline const Command kCommands[] = {
    {"REPLACE of a key", false,
     [](Workspace& ws) {
       WorkArea& a = ws.current();
       QZ_RETURN_IF_FAILED(a.go_to(7));
       if (!a.rlock().ok()) return Status::error(ErrorKind::NotLocked, "rlock");
       return a.replace("NAME", Value::text("ZZ MOVED TO THE END"));
     }},
    {"REPLACE ALL of a key", false,
     [](Workspace& ws) {
       WorkArea& a = ws.current();
       if (!a.flock().ok()) return Status::error(ErrorKind::NotLocked, "flock");
       a.set_buffered(true);
       Status st;
       for (int r = 1; r <= kRecords && st.ok(); ++r) {
         st = a.go_to(r);
         if (st.ok()) st = a.replace("NAME", Value::text(name_of(kRecords - r)));
       }
       if (st.ok()) st = a.commit();  // as the shell ends it: written out and synced
       a.set_buffered(false);
       return st;
     }},
    {"APPEND BLANK", false,
     [](Workspace& ws) {
       WorkArea& a = ws.current();
       if (!a.flock().ok()) return Status::error(ErrorKind::NotLocked, "flock");
       return a.append_blank();
     }},
    {"APPEND FROM ... SDF", false,
     [](Workspace& ws) {
       if (!ws.current().flock().ok()) return Status::error(ErrorKind::NotLocked, "flock");
       return ws.append_from("MORE", true);
     }},
    {"APPEND FROM ... SDF, indexes built again", false,  // more lines than are kept key by key
     [](Workspace& ws) {
       if (!ws.current().flock().ok()) return Status::error(ErrorKind::NotLocked, "flock");
       return ws.append_from("MANY", true);
     }},
    {"ZAP", true, [](Workspace& ws) { return ws.current().zap(); }},
    {"PACK", true, [](Workspace& ws) { return ws.current().pack(); }},
};

// CUST.DBF (NAME C40, CITY C20, N N6) of kRecords records, every fifth deleted, with the indexes
// CUSTN on NAME and CUSTC on CITY + STR(N, 6); MORE.TXT (8 lines) and MANY.TXT (2200 lines, more
// than a batch keeps key by key) for APPEND FROM ... SDF.
class IndexedFilesTest : public DbTest {
 protected:
  void SetUp() override {
    auto rt = make_runtime(dir);
    Workspace& ws = rt->db();
    ASSERT_TRUE(ws.create_table("CUST", {{"NAME", 'C', 40, 0}, {"CITY", 'C', 20, 0}, {"N", 'N', 6, 0}}).ok());
    ASSERT_TRUE(ws.use("CUST", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(a.append_blank().ok());
      ASSERT_TRUE(a.replace("NAME", Value::text(name_of(i))).ok());
      ASSERT_TRUE(a.replace("CITY", Value::text("CITY" + std::to_string(i % 4))).ok());
      ASSERT_TRUE(a.replace("N", Value::number(i, 6, 0)).ok());
      if (i % 5 == 0) ASSERT_TRUE(a.delete_record().ok());
    }
    ASSERT_TRUE(a.create_index("CUSTC", "CITY + STR(N, 6)").ok());
    ASSERT_TRUE(a.create_index("CUSTN", "NAME").ok());
    ASSERT_TRUE(ws.close_area().ok());
    std::string sdf;
    for (int i = 0; i < 8; ++i) {
      std::string line = name_of(100 + i);
      line.resize(40, ' ');
      line += "CITY9               " + std::string(4, ' ') + std::to_string(10 + i) + "\r\n";
      sdf += line;
    }
    write_file(path("MORE.TXT"), sdf + "\x1A");
    std::string many;
    for (int i = 0; i < 2200; ++i) {
      std::string line = name_of(200 + i);
      line.resize(40, ' ');
      line += "CITY8               " + std::to_string(100000 + i) + "\r\n";
      many += line;
    }
    write_file(path("MANY.TXT"), many);
    for (const char* f : {"CUST.DBF", "CUSTN.NTX", "CUSTC.NTX", "MORE.TXT", "MANY.TXT"}) baseline_[f] = read_file(path(f));
  }

  // The files as SetUp made them, and nothing beside them.
  void restore() {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (!baseline_.count(entry.path().filename().string())) std::filesystem::remove_all(entry.path());
    for (const auto& [f, bytes] : baseline_) write_file(path(f), bytes);
  }

  // Opens the file with both indexes as the command needs it.
  static Status open_for(Workspace& ws, const Command& c) {
    QZ_RETURN_IF_FAILED(ws.use("CUST", c.exclusive ? OpenMode::Exclusive : OpenMode::Shared));
    for (const char* x : kIndexes) QZ_RETURN_IF_FAILED(ws.current().open_index(x));
    return Status();
  }

  std::map<std::string, std::string> baseline_;  // the files as SetUp made them
};

}  // namespace qz::testing_db
