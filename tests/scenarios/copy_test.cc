// COPY TO ... SDF and STRU EXTE, CREATE ... FROM and CREATE with its entry screen, at the prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"
#include "scenarios/people_fixture.h"
#include "support/status.h"

namespace qz {
namespace {

using test::kUnidentified;
using test::ShellHarness;
namespace fs = std::filesystem;

struct Copy : test::PeopleFixture {
  std::string file(const std::string& name) { return testing_db::read_file(dir + "/" + name); }
  bool exists(const std::string& name) { return fs::exists(fs::path(dir) / name); }
  std::set<std::string> files() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  std::string report(ShellHarness& g) { return g.term().shown().row_text(0); }
  // The fields of a data file, or (records) the records of a structure file, as "NAME C 10 0" lines.
  std::vector<std::string> read(const std::string& name, bool records) {
    ShellHarness reader(dir);
    reader.rt.settings().exclusive = false;
    EXPECT_TRUE(reader.rt.db().use(name).ok()) << name;
    WorkArea& a = reader.rt.db().current();
    std::vector<std::string> out;
    if (!records) {
      for (int i = 0; i < a.field_count(); ++i)
        out.push_back(a.field(i).name + " " + a.field(i).type + " " + std::to_string(a.field(i).len) + " " +
                      std::to_string(a.field(i).dec));
      return out;
    }
    EXPECT_TRUE(a.go_top().ok());
    for (; !a.eof(); EXPECT_OK(a.skip(1))) {
      std::string row;
      for (int i = 0; i < a.field_count(); ++i)
        row += (i ? " " : "") + std::string(trim(display_text(a.value(i))));
      out.push_back(row);
    }
    return out;
  }
  std::vector<std::string> structure(const std::string& name) { return read(name, false); }
  std::vector<std::string> rows(const std::string& name) { return read(name, true); }
};

TEST_F(Copy, SdfWritesEveryRecordAtTheFieldWidths) {
  ShellHarness other(dir);  // a file lock elsewhere is no obstacle: the copy only reads
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  ASSERT_TRUE(other.rt.db().current().flock().ok());
  h.line("USE PEOPLE").line("SKIP").line("COPY TO NAMES SDF").run([&] {
    EXPECT_TRUE(area().eof());  // the current file is left at its end
    EXPECT_EQ(h.rt.db().current_number(), 1);
    EXPECT_FALSE(h.rt.db().area(Workspace::kTargetArea).used());
  });
  EXPECT_EQ(file("NAMES.TXT"), "CID        20\r\nANN        21\r\nBOB        22\r\n\x1A");
  EXPECT_EQ(h.text(ShellVar::Word1), "NAMES");
  EXPECT_EQ(h.model_row(24), "");
  EXPECT_EQ(h.term().vclock().now_ms(), 0);
}

TEST_F(Copy, SdfFollowsTheOrderAndTheDeletedSetting) {
  h.line("SET DELETED ON").line("USE PEOPLE INDEX NAMES").line("COPY TO OUT.SDF SDF").run();
  EXPECT_EQ(file("OUT.SDF"), "BOB        22\r\nCID        20\r\n\x1A");
}

TEST_F(Copy, StructureExtendedWritesOneRecordPerField) {
  h.line("USE PEOPLE").line("COPY TO NAMES STRU EXTE").run([&] {
    EXPECT_TRUE(area().used());
    EXPECT_EQ(area().alias(), "PEOPLE");
  });
  EXPECT_EQ(structure("NAMES"),
            (std::vector<std::string>{"FIELD_NAME C 10 0", "FIELD_TYPE C 1 0", "FIELD_LEN N 3 0", "FIELD_DEC N 3 0"}));
  EXPECT_EQ(rows("NAMES"), (std::vector<std::string>{"NAME C 10 0", "AGE N 3 0"}));
}

TEST_F(Copy, LinesWithCopyToThatAreNeitherFormGoOn) {
  const auto before = files();
  for (const char* line : {"COPY TO X STRU", "COPY TO X SOMEHOW"}) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(line).run();
    EXPECT_EQ(g.model_row(24), kUnidentified) << line;
  }
  h.line("Y = 'copy to'").run();  // on down to the assignment
  EXPECT_EQ(h.var("Y")->str(), "COPY TO");
  EXPECT_EQ(files(), before);
  // Anywhere in the line: an assignment holding COPY TO and SDF is a copy, to the word at column 9.
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("Z = 'COPY TO W SDF'").run();
  EXPECT_EQ(g.var("Z"), nullptr);
  EXPECT_TRUE(exists("Y.TXT"));  // "Z = 'COPY" ends at column 9 with its Y
}

TEST_F(Copy, FailuresGoToTheErrorReport) {
  struct Case {
    const char* use;
    const char* line;
    const char* proc;
  } cases[] = {
      {"X = 1", "COPY TO OUT SDF", "COPYSDF step"},           // no file open
      {"X = 1", "COPY TO OUT STRU EXTE", "COPYSTRU step"},
      {"USE PEOPLE", "COPY TO  SDF", "COPYSDF step"},         // no name
      {"USE PEOPLE", "COPY TO NOSUCHDIR/OUT SDF", "COPYSDF step"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line(c.use).line(c.line).run();
    EXPECT_EQ(report(g).substr(0, std::string(c.proc).size()), c.proc) << c.line;
  }
}

TEST_F(Copy, ATargetThatIsAnOpenFileIsRefusedAndKeepsItsBytes) {
  const std::string data = file("PEOPLE.DBF"), index = file("NAMES.NTX");
  for (const char* line : {"COPY TO PEOPLE.DBF SDF", "COPY TO PEOPLE STRU EXTE", "COPY TO NAMES.NTX SDF"}) {
    ShellHarness g(dir);
    g.line("USE PEOPLE INDEX NAMES").line(line).answer('I').line("SKIP").run([&] {
      EXPECT_EQ(g.rt.db().current().recno(), 3u) << line;  // the command ended; the file still works
    });
    EXPECT_EQ(file("PEOPLE.DBF"), data) << line;
    EXPECT_EQ(file("NAMES.NTX"), index) << line;
  }
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("COPY TO PEOPLE.DBF SDF").run();
  EXPECT_NE(report(g).find("cannot open: \"PEOPLE.DBF\" is open "), std::string::npos) << report(g);
}

TEST_F(Copy, CreateFromMakesTheFileAndLeavesItOpenExclusively) {
  h.line("USE PEOPLE").line("COPY TO S STRU EXTE").line("CREATE NEW FROM S").run([&] {
    EXPECT_EQ(area().alias(), "NEW");
    EXPECT_TRUE(area().exclusive());
    EXPECT_EQ(area().lastrec(), 0u);
    EXPECT_FALSE(h.rt.db().area(Workspace::kSourceArea).used());
  });
  EXPECT_EQ(structure("NEW"), (std::vector<std::string>{"NAME C 10 0", "AGE N 3 0"}));
  EXPECT_EQ(h.text(ShellVar::Word1), "NEW");
  EXPECT_EQ(h.text(ShellVar::Word2), "S");
  EXPECT_EQ(h.text(ShellVar::Dbf), "PEOPLE");  // the shell's record of its file is unchanged
}

TEST_F(Copy, CreateFromForcesTheLengthsOfDatesLogicalsAndMemos) {
  h.make_table("S", {{"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 3, 0}},
               {{Value::text("BORN"), Value::text("D"), Value::number(3, 3, 0), Value::number(2, 3, 0)},
                {Value::text("OK"), Value::text("l"), Value::number(9, 3, 0), Value::number(0, 3, 0)},
                {Value::text("NOTE"), Value::text("M"), Value::number(0, 3, 0), Value::number(0, 3, 0)},
                {Value::text("LONG"), Value::text("C"), Value::number(44, 3, 0), Value::number(1, 3, 0)}});
  h.line("CREATE NEW FROM S").run();
  EXPECT_EQ(structure("NEW"), (std::vector<std::string>{"BORN D 8 0", "OK L 1 0", "NOTE M 10 0", "LONG C 300 0"}));
  EXPECT_TRUE(exists("NEW.DBT"));
}

TEST_F(Copy, CreateFromAtAnyPlaceInTheLineAndItsFailures) {
  // Two blanks before FROM: the structure name is cut from a blank column and is empty.
  h.line("USE PEOPLE").line("CREATE NEW  FROM S").run([&] { EXPECT_FALSE(area().used()); });
  EXPECT_EQ(h.text(ShellVar::Word2), "");
  EXPECT_EQ(report(h).substr(0, 16), "CREATEFROM step ");
  EXPECT_FALSE(exists("NEW.DBF"));
  // CREATE and FROM anywhere: the assignment is taken as CREATE FROM with the word EATE.
  ShellHarness g(dir);
  g.line("X = 'CREATE FROM'").run();
  EXPECT_EQ(g.var("X"), nullptr);
  EXPECT_EQ(g.text(ShellVar::Word1), "EATE");
  // A file open in another area is not replaced.
  ShellHarness o(dir);
  o.line("USE PEOPLE").line("COPY TO S STRU EXTE").line("SELECT 2").line("CREATE PEOPLE FROM S").key('I').run();
  EXPECT_EQ(structure("PEOPLE"), (std::vector<std::string>{"NAME C 10 0", "AGE N 3 0"}));
  EXPECT_EQ(rows("PEOPLE").size(), 3u);
}

// CREATE's entry screen: each row is typed as its four fields, each ended by Enter.
struct Create : Copy {
  // Types one row: name, type letter, length, decimals ("" leaves a field as it is).
  void row(ShellHarness& g, const std::string& name, const std::string& type, const std::string& len = "",
           const std::string& dec = "") {
    for (const std::string* f : {&name, &type, &len, &dec}) {
      g.term().type(*f);
      g.key(key::kEnter);
    }
  }
};

TEST_F(Create, TheTypedRowsBecomeTheNewFileOpenedAsTheSettingSays) {
  h.line("USE PEOPLE").line("CREATE NEW");
  row(h, "name", "c", "12");
  row(h, "age", "N", "5", "2");
  row(h, "born", "d", "3", "1");
  row(h, "", "");
  h.run([&] {
    EXPECT_EQ(area().alias(), "NEW");
    EXPECT_FALSE(area().exclusive());
    EXPECT_FALSE(h.rt.db().area(Workspace::kSourceArea).used());
  });
  EXPECT_EQ(structure("NEW"), (std::vector<std::string>{"NAME C 12 0", "AGE N 5 2", "BORN D 8 0"}));
  EXPECT_FALSE(exists("NEW.TMP"));
  EXPECT_EQ(h.text(ShellVar::CheckDbf), "NEW.DBF");
  EXPECT_EQ(h.text(ShellVar::Dbf), "PEOPLE");
  EXPECT_EQ(h.model_row(3), "");  // the screen was cleared
  EXPECT_EQ(h.rt.console().colours().standard, 0x17);
}

// The new file holds text in the code page of the file that was open in the area: it records it as
// that file does, by its byte and a copy of its .cpg; name.TMP, its .cpg shared with the new file,
// goes.
TEST_F(Create, TheNewFileTakesTheCodePageOfTheFileOpenBefore) {
  std::string people = file("PEOPLE.DBF");
  people[29] = '\x57';
  testing_db::write_file(dir + "/PEOPLE.DBF", people);
  testing_db::write_file(dir + "/PEOPLE.CPG", "1252");
  h.line("USE PEOPLE").line("CREATE NEW");
  row(h, "name", "c", "12");
  row(h, "", "");
  h.run([&] { EXPECT_EQ(area().codepage().page, CodePage::k1252); });
  EXPECT_EQ(file("NEW.DBF")[29], '\x57');
  EXPECT_EQ(file("NEW.CPG"), "1252");
  EXPECT_EQ(files(), (std::set<std::string>{"NAMES.NTX", "NEW.CPG", "NEW.DBF", "PEOPLE.CPG", "PEOPLE.DBF"}));
}

TEST_F(Create, TheScreenShowsTheHeadingAndWhatIsForcedAtOnce) {
  h.line("CREATE NEW");
  row(h, "born", "d", "3", "2");
  row(h, "note", "m");
  row(h, "ok", "l", "1");
  h.run([&] {  // reading the fourth row
    EXPECT_EQ(h.model_row(2), std::string(16, ' ') + "FIELDNAME      TYPE     LENGTH     DEC");
    auto at = [&](int r, int c, int n) { return h.rt.console().screen().row_text(r).substr(c, n); };
    EXPECT_EQ(at(3, 16, 10), "born      ");
    EXPECT_EQ(at(3, 33, 1), "d");
    EXPECT_EQ(at(3, 42, 3), "  8");
    EXPECT_EQ(at(3, 50, 3), "  0");
    EXPECT_EQ(at(4, 42, 3), " 10");
    EXPECT_EQ(at(5, 42, 3), "  1");  // no length is forced for L
    EXPECT_EQ(h.rt.console().screen().at(6, 16).attr, 0x47);  // the entry row in white on red
    EXPECT_EQ(h.number(ShellVar::ScanColumn), 6);
    row(h, "", "");
  });
  EXPECT_EQ(structure("NEW"), (std::vector<std::string>{"BORN D 8 0", "NOTE M 10 0", "OK L 1 0"}));
}

TEST_F(Create, ATypeLetterOutsideTheListIsRefusedInTheField) {
  h.line("CREATE NEW");
  h.term().type("a\rx\r");  // x refused: the cursor stays in the type field
  h.run([&] {
    EXPECT_EQ(h.rt.console().screen().cursor_col(), 33);
    EXPECT_EQ(h.rt.console().screen().at(3, 33).ch, ' ');
    h.term().type("c\r5\r\r");
    row(h, "", "");
  });
  EXPECT_EQ(structure("NEW"), (std::vector<std::string>{"A C 5 0"}));
}

TEST_F(Create, TheTwentyFirstRowIsTypedOnRowThreeOfAClearedScreen) {
  h.line("CREATE NEW");
  for (int i = 1; i <= 20; ++i) row(h, "F" + std::to_string(i), "C", "1");
  h.run([&] {
    EXPECT_EQ(h.number(ShellVar::ScanColumn), 3);
    EXPECT_EQ(h.model_row(2), std::string(16, ' ') + "FIELDNAME      TYPE     LENGTH     DEC");
    EXPECT_EQ(h.model_row(4), "");
    EXPECT_EQ(h.model_row(22), "");
    EXPECT_EQ(h.rt.console().screen().cursor_row(), 3);
    row(h, "F21", "C", "1");
    row(h, "", "");
  });
  EXPECT_EQ(structure("NEW").size(), 21u);
}

TEST_F(Create, NamesThatExistOrAreMissing) {
  h.make_table("NEW.DAT", {{"X", 'C', 1, 0}}, {});
  h.make_table("OLD", {{"X", 'C', 1, 0}}, {});
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"CREATE OLD", " File OLD.DBF already exists"},
      {"CREATE new.dat", " File NEW.DAT already exists"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(c.line).run([&] { EXPECT_EQ(g.rt.db().current().alias(), "PEOPLE") << c.line; });
    EXPECT_EQ(g.model_row(24), c.message) << c.line;
  }
  // No name: reported before the screen is shown, and nothing is closed.
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("CREATE").key('I').run([&] { EXPECT_EQ(g.rt.db().current().alias(), "PEOPLE"); });
  EXPECT_EQ(g.model_row(2), "");
}

TEST_F(Create, AStructureThatCannotBeMadeKeepsItsTemporaryFile) {
  h.line("CREATE NEW.DAT");
  row(h, "", "c", "4");  // a field without a name
  row(h, "", "");
  h.key('I');
  h.run();
  EXPECT_FALSE(exists("NEW.DAT"));
  EXPECT_EQ(rows("NEW.DAT.TMP"), (std::vector<std::string>{" c 4 0"}));
}

TEST_F(Create, AnEmptyFirstRowMakesAFileWithoutFields) {
  h.line("CREATE NEW");
  row(h, "", "");
  h.run([&] { EXPECT_EQ(area().alias(), "NEW"); });
  EXPECT_TRUE(structure("NEW").empty());
  EXPECT_FALSE(exists("NEW.TMP"));
}

}  // namespace
}  // namespace qz
