// Expressions over an open data file: names resolved as users expect, the database functions, and
// the header facts of the file as it was opened.
#include <fstream>

#include "expr_fixture.h"
#include "unit/db/db_fixture.h"

namespace qz::test {
namespace {

class OpenFile : public ExprFixture {
 protected:
  std::string dir = testing_db::scratch_dir();
  void SetUp() override {
    rt.settings().default_dir = dir;
    rt.settings().exclusive = false;
    Workspace& ws = rt.db();
    ASSERT_TRUE(ws.create_table("PEOPLE", {{"NAME", 'C', 12, 0}, {"AGE", 'N', 3, 0}, {"PAY", 'N', 8, 2},
                                           {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}})
                    .ok());
    ASSERT_TRUE(ws.use("PEOPLE").ok());
    for (const char* n : {"SMITH", "JONES"}) {
      ASSERT_TRUE(ws.current().append_blank().ok());
      ASSERT_TRUE(ws.current().replace("NAME", Value::text(n)).ok());
      ASSERT_TRUE(ws.current().replace("AGE", Value::number(40, 3, 0)).ok());
      ASSERT_TRUE(ws.current().replace("PAY", Value::number(1234.5, 8, 2)).ok());
    }
    ASSERT_TRUE(ws.current().go_top().ok());
  }
};

TEST_F(OpenFile, FieldsWinOverVariablesUnlessMArrowIsWritten) {
  rt.vars().assign("NAME", Value::text("VARIABLE"));
  rt.vars().assign("OTHER", Value::text("ONLY A VARIABLE"));
  check({
      {"NAME", "SMITH       "},
      {"M->NAME", "VARIABLE"},
      {"FIELD->NAME", "SMITH       "},
      {"PEOPLE->NAME", "SMITH       "},
      {"people->name", "SMITH       "},
      {"OTHER", "ONLY A VARIABLE"},
      {"AGE + 1", "        41"},   // a field keeps its width: N(3) + 1
      {"PAY", " 1234.50"},          // N(8,2) as stored
      {"PAY * 2", "      2469.00"},
      {"BORN", "  /  /  "},          // blank date
      {"OK", ".F."},
      {"TRIM(NAME) + '/' + STR(AGE)", "SMITH/ 40"},
  });
}

TEST_F(OpenFile, AnAliasFromAnotherAreaAndTheDatabaseFunctions) {
  rt.db().select(2);
  check({
      {"PEOPLE->NAME", "SMITH       "},  // another area's field by its alias
      {"SELECT('PEOPLE')", "         1"},
      {"ALIAS(1)", "PEOPLE"},
      {"EOF()", ".T."},  // area 2 is empty
  });
  rt.db().select(1);
  check({
      {"RECNO()", "      1"},
      {"LASTREC()", "         2"},
      {"RECCOUNT()", "         2"},
      {"FCOUNT()", "         5"},
      {"FIELD(2)", "AGE"},
      {"FIELD(6)", ""},
      {"DBF()", "PEOPLE"},
      {"DELETED()", ".F."},
      {"RLOCK()", ".T."},
      {"FLOCK()", ".T."},  // gives up the record lock for the file lock
  });
}

TEST_F(OpenFile, HeaderFactsAsTheFileWasOpened) {
  // 32 + 32 per field + 1; the record: the deletion flag and the fields.
  check({{"HEADER()", "       193"}, {"RECSIZE()", "        33"}});
  // The last-update bytes as written in the header when the file was opened: year - 1900, month, day.
  rt.db().close_all();
  for (const auto& [bytes, want] : {std::pair<std::string, std::string>{"\x57\x03\x05", "19870305"},
                                    {"\x67\x0C\x1F", "20031231"}}) {
    {
      std::fstream f(dir + "/PEOPLE.dbf", std::ios::in | std::ios::out | std::ios::binary);
      if (!f) f.open(dir + "/PEOPLE.DBF", std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(f.good());
      f.seekp(1);
      f.write(bytes.data(), 3);
    }
    ASSERT_TRUE(rt.db().use("PEOPLE").ok());
    EXPECT_EQ(show("LUPDATE()"), want);
    rt.db().close_all();
  }
}

}  // namespace
}  // namespace qz::test
