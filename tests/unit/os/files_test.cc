// File names as users type them: normal form, the search order, case-insensitive matches, and the
// name a new file gets.
#include "runtime/os/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "unit/db/db_fixture.h"

namespace qz {
namespace {

TEST(Files, NormalNamesTrimTurnBackslashesAndAddTheExtension) {
  struct Case {
    const char* typed;
    const char* ext;
    const char* normal;
  } cases[] = {
      {"  CUSTOMER  ", ".DBF", "CUSTOMER.DBF"}, {"CUST.DAT", ".DBF", "CUST.DAT"},
      {"..\\DATA\\CUST", ".DBF", "../DATA/CUST.DBF"},  // a period in a directory is not an extension
      {"A.B\\C", ".NTX", "A.B/C.NTX"},          {"NAME", "", "NAME"},
      {"", ".DBF", ""},                          {"X.", ".DBF", "X."},
  };
  for (const Case& c : cases) EXPECT_EQ(normal_file_name(c.typed, c.ext), c.normal) << c.typed;
}

TEST(Files, SearchOrderCaseAndNewNames) {
  const std::string dir = testing_db::scratch_dir();
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/def");
  fs::create_directories(dir + "/p1");
  fs::create_directories(dir + "/P2/Sub");
  auto touch = [](const std::string& p) { std::ofstream(p) << "x"; };
  touch(dir + "/p1/one.dbf");
  touch(dir + "/P2/Sub/Two.Dbf");
  touch(dir + "/def/one.DBF");
  touch(dir + "/P2/three.txt");
  Settings s;
  s.default_dir = dir + "/DEF";  // the settings' own directories match ignoring case too
  s.path = dir + "/p1; " + dir + "/p2," + dir + "/none";
  EXPECT_EQ(find_file("ONE", ".DBF", s), dir + "/def/one.DBF");      // the default directory first
  EXPECT_EQ(find_file("sub\\two", ".DBF", s), dir + "/P2/Sub/Two.Dbf");  // then the path, any case
  EXPECT_EQ(find_file("THREE", ".TXT", s), dir + "/P2/three.txt");
  EXPECT_FALSE(find_file("THREE", ".DBF", s).has_value());
  EXPECT_FALSE(find_file("p1", ".DBF", s).has_value());  // directories do not count
  EXPECT_TRUE(file_exists("three.txt", s));
  EXPECT_FALSE(file_exists("THREE", s));  // FILE() adds no extension
  EXPECT_EQ(find_file(dir + "/P1/ONE.DBF", "", s), dir + "/p1/one.dbf");  // absolute, any case
  // A new file replaces a match in the default directory, or is spelled as typed there.
  EXPECT_EQ(new_file_path("ONE", ".DBF", s), dir + "/def/one.DBF");
  EXPECT_EQ(new_file_path("NEW", ".DBF", s), dir + "/def/NEW.DBF");
  EXPECT_EQ(new_file_path("..\\P1\\NEW", ".DBF", s), dir + "/def/../p1/NEW.DBF");
  // An absolute name as the upper-cased line gives it: its directories matched ignoring case too.
  std::string typed = dir + "/P1/NEW";
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(new_file_path(typed, ".DBF", s), dir + "/p1/NEW.DBF");
  EXPECT_EQ(new_file_path(dir + "/P1/ONE", ".DBF", s), dir + "/p1/one.dbf");
  // Companion files beside a data file.
  EXPECT_EQ(companion_path(dir + "/def/one.DBF", ".DBT"), dir + "/def/one.DBT");
  EXPECT_EQ(companion_path(dir + "/p1/one.dbf", ".DBT"), dir + "/p1/one.dbt");
  touch(dir + "/p1/ONE.DBT");
  EXPECT_EQ(companion_path(dir + "/p1/one.dbf", ".DBT"), dir + "/p1/ONE.DBT");
  EXPECT_EQ(base_name_upper(dir + "/p1/one.dbf"), "ONE");
}

// What USE says it cannot open is found as a file would be, never "not found"; a file anywhere on the
// search still wins over another kind of entry.
TEST(Files, EntriesThatAreNoFilesAreFoundAsFilesWouldBe) {
  const std::string dir = testing_db::scratch_dir();
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/def/adir.dbf");
  fs::create_directories(dir + "/def/BOTH.DBF");
  fs::create_directories(dir + "/p1");
  std::ofstream(dir + "/p1/both.dbf") << "x";
  ASSERT_EQ(::mkfifo((dir + "/p1/PIPE.DBF").c_str(), 0644), 0);
  Settings s;
  s.default_dir = dir + "/def";
  s.path = dir + "/p1";
  struct Case {
    const char* name;
    const char* path;  // "" when nothing has the name
    EntryKind kind;
  } cases[] = {
      {"ADIR", "/def/adir.dbf", EntryKind::kDirectory},
      {"pipe", "/p1/PIPE.DBF", EntryKind::kOther},
      {"BOTH", "/p1/both.dbf", EntryKind::kFile},  // the file on the path, not the directory before it
      {"NONE", "", EntryKind::kFile},
  };
  for (const Case& c : cases) {
    const auto entry = find_entry(c.name, ".DBF", s);
    ASSERT_EQ(entry.has_value(), *c.path != 0) << c.name;
    if (!entry) continue;
    EXPECT_EQ(entry->path, dir + c.path) << c.name;
    EXPECT_EQ(entry->kind, c.kind) << c.name;
  }
  EXPECT_FALSE(file_exists("ADIR.DBF", s));  // FILE() counts files only, as before
}

}  // namespace
}  // namespace qz
