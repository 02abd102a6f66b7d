// Files of other code pages at the prompt: ? , LIST and @ SAY show their text as it is meant; what is
// typed on the prompt line (a REPLACE, a SEEK) and in an @ GET is stored as the file's bytes; a
// character the file's code page cannot hold is refused with a message; a file whose code page is
// not supported opens with a notice; files that name none take the set code page.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/keys.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;
using testing_db::read_file;
using testing_db::write_file;

struct CodePages : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};

  // NORD.DBF, code page 850 by its language-driver byte: NAME C20, CITY C12, indexed on NAME.
  void SetUp() override {
    h.make_table("NORD", {{"NAME", 'C', 20, 0}, {"CITY", 'C', 12, 0}},
                 {{text("Søren Ørsted"), text("Århus")}, {text("Åse Bø"), text("Tromsø")}});
    set_driver("NORD.DBF", '\x02');
  }
  static Value text(const std::string& utf8) { return Value::text(of_utf8(CodePage::k850, utf8)); }
  // Sets the language-driver byte of a file made here (they record their code page) as another
  // program may have written it.
  void set_driver(const std::string& file, char driver) {
    std::string bytes = read_file(dir + "/" + file);
    bytes[29] = driver;
    write_file(dir + "/" + file, bytes);
  }
  // A line typed as a terminal sends it (UTF-8), then Enter.
  void type(const std::string& utf8) { h.term().type_utf8(utf8 + "\r"); }
  std::string shown(int row) {
    std::string s = h.rt.console().screen().row_utf8(row);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::string field(int i) { return h.rt.db().current().value(i).str(); }
};

TEST_F(CodePages, ShownAsTheFileMeansIt) {
  type("USE NORD");
  type("LIST NAME + CITY");
  h.run([&] {
    EXPECT_EQ(shown(2), "      1  Søren Ørsted        Århus");
    EXPECT_EQ(shown(3), "      2  Åse Bø              Tromsø");
    type("GO TOP");
    type("? CITY");
    type("@ 10,5 SAY NAME");
    h.term().on_idle([&] {
      EXPECT_EQ(shown(2), "Århus");
      EXPECT_EQ(shown(10), "     Søren Ørsted");
    });
  });
}

TEST_F(CodePages, TypedAtThePromptIntoTheFilesBytes) {
  type("USE NORD");
  type("INDEX ON NAME TO NORDNAME");
  type("SEEK 'Å'");
  type("REPLACE CITY WITH 'ØSTERBRO'");
  type("? NAME + CITY");
  h.run([&] {
    EXPECT_EQ(h.rt.db().current().recno(), 2u);  // the key bytes compared as the file holds them
    EXPECT_EQ(field(1), of_utf8(CodePage::k850, "ØSTERBRO    "));
    EXPECT_EQ(shown(2), "Åse Bø              ØSTERBRO");
    EXPECT_EQ(shown(24), "");
  });
}

// A character code page 850 lacks is refused on the prompt line with a message, which goes at the
// next key; the rest of the line is typed as usual, and shown as typed.
TEST_F(CodePages, ACharacterTheCodePageLacksIsRefused) {
  type("USE NORD");
  h.term().type_utf8("REPLACE CITY WITH 'Ø€");
  h.run([&] {
    EXPECT_EQ(shown(24), " Not typed: code page 850 cannot hold that character");
    EXPECT_EQ(shown(23), " . REPLACE CITY WITH 'Ø");
    h.term().type_utf8("5 EUR'\r");
    h.term().on_idle([&] {
      EXPECT_EQ(field(1), of_utf8(CodePage::k850, "Ø5 EUR      "));
      EXPECT_EQ(shown(24), "");
    });
  });
}

TEST_F(CodePages, GetTakesTheFieldsCodePage) {
  type("USE NORD");
  type("@ 5,1 GET NAME");
  h.term().key(key::kCtrlY);
  type("Bjørn Ødegård");
  type("? NAME");
  h.run([&] {
    EXPECT_EQ(field(0), of_utf8(CodePage::k850, "Bjørn Ødegård       "));
    EXPECT_EQ(shown(2), "Bjørn Ødegård");
    EXPECT_EQ(shown(5), " Bjørn Ødegård");
  });
}

// APPEND FROM a file of another code page says on row 24 how many characters the file's page lacks;
// from a file of the same page nothing is said.
TEST_F(CodePages, AppendFromSaysWhatTheCodePageCannotHold) {
  auto oem = [](const std::string& utf8) { return Value::text(of_utf8(CodePage::k437, utf8)); };
  h.make_table("OEM", {{"NAME", 'C', 20, 0}}, {{oem("α≤5")}, {oem("Straße")}});
  h.make_table("ONE", {{"CITY", 'C', 12, 0}}, {{oem("π")}});
  h.make_table("SAME", {{"NAME", 'C', 20, 0}}, {{text("Ærø")}});
  set_driver("SAME.DBF", '\x02');
  type("USE NORD");
  type("APPEND FROM OEM");
  h.run([&] {
    EXPECT_EQ(shown(24), " 2 characters had no equivalent in code page 850...Stored as ?");
    EXPECT_EQ(field(0), of_utf8(CodePage::k850, "Straße              "));
    type("APPEND FROM ONE");
    h.term().on_idle([&] {
      EXPECT_EQ(shown(24), " 1 character had no equivalent in code page 850...Stored as ?");
      type("APPEND FROM SAME");
      h.term().on_idle([&] {
        EXPECT_EQ(shown(24), "");
        EXPECT_EQ(field(0), of_utf8(CodePage::k850, "Ærø                 "));
      });
    });
  });
}

// A file whose .cpg names a code page the shell lacks opens with a notice and shows its bytes as code
// page 437; a file that names no code page takes the one set for such files.
TEST_F(CodePages, UnsupportedAndUnnamedCodePages) {
  h.make_table("GIS", {{"NAME", 'C', 12, 0}}, {{Value::text("Caf\xC3\xA9")}});
  write_file(dir + "/GIS.cpg", "1255\n");
  h.make_table("PLAIN", {{"NAME", 'C', 12, 0}}, {{Value::text("Caf\xE9")}});
  set_driver("GIS.DBF", 0);
  set_driver("PLAIN.DBF", 0);
  h.rt.settings().codepage = named(CodePage::k1252);
  type("USE GIS");
  h.run([&] {
    EXPECT_EQ(shown(24), " Code page 1255 is not supported...Text shown as 437, ASCII typed only");
    type("? NAME");
    h.term().on_idle([&] {
      EXPECT_EQ(shown(2), "Caf├⌐");
      type("USE PLAIN");
      type("? NAME");
      h.term().on_idle([&] {
        EXPECT_EQ(shown(24), "");
        EXPECT_EQ(shown(2), "Café");
      });
    });
  });
}

}  // namespace
}  // namespace qz
