// A relation over fields reads the record's bytes in place, building no Value; an operand written any
// other way (here IIF(.T., F, F)) is read through Values. Both ways must give the same value, or the
// same error report, for every kind of field and stored value, on live, blank and deleted records and
// at the end of file; and the place of a field, cached per area and file, must follow the area.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "runtime/value/date.h"
#include "support/status.h"
#include "tests/unit/db/db_fixture.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

const char* const kFields[] = {"NAME", "LONGC", "AGE", "AMOUNT", "BORN", "OK", "NOTES", "BIG", "PI"};

bool is_field(const std::string& word) {
  for (const char* f : kFields)
    if (word == f) return true;
  return false;
}

// text with every field reference (NAME, P->NAME, FIELD->NAME; not M->NAME) read through a Value.
std::string through_values(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {  // a literal: copied as it is
      const std::size_t end = text.find(c, i + 1);
      out += text.substr(i, end - i + 1);
      i = end + 1;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      out += c;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    std::string ref = text.substr(i, j - i);
    std::string word = ref;
    if (text.compare(j, 2, "->") == 0) {
      std::size_t k = j + 2;
      while (k < text.size() && std::isalnum(static_cast<unsigned char>(text[k]))) ++k;
      word = text.substr(j + 2, k - j - 2);
      ref = text.substr(i, k - i);
      if (text.compare(i, j - i, "M") == 0) word.clear();  // a memory variable stays as it is
      j = k;
    }
    out += is_field(word) ? "IIF(.T., " + ref + ", " + ref + ")" : ref;
    i = j;
  }
  return out;
}

class FieldConditions : public ExprFixture {
 protected:
  FieldConditions() : dir(testing_db::scratch_dir()) {
    rt.settings().default_dir = dir;
    make_file();
    EXPECT_TRUE(rt.db().use("P", OpenMode::Shared).ok());
    set("AGE", Value::integer(200));  // memory variables named as fields: the fields win
    set("NAME", Value::text("MEM"));
    set("X", Value::text("AB"));
  }

  // P.DBF: six records of every field type; records 4 and 5 hold bytes the engine would not write but
  // reads (junk, minus zero, invalid dates, lower-case logicals), written into the file directly, and
  // BIG and PI hold numbers of more digits than a double keeps, as other writers store them.
  void make_file() {
    Workspace& ws = rt.db();
    ASSERT_TRUE(ws.create_table("P", {{"NAME", 'C', 10, 0}, {"LONGC", 'C', 20, 0}, {"AGE", 'N', 3, 0},
                                      {"AMOUNT", 'N', 7, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0},
                                      {"NOTES", 'M', 10, 0}, {"BIG", 'N', 20, 0}, {"PI", 'N', 24, 15}})
                    .ok());
    ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    auto add = [&](const char* name, const char* longc, double age, double amount, int32_t born, bool ok,
                   const char* notes) {
      ASSERT_TRUE(a.append_blank().ok());
      ASSERT_TRUE(a.replace("NAME", Value::text(name)).ok());
      ASSERT_TRUE(a.replace("LONGC", Value::text(longc)).ok());
      ASSERT_TRUE(a.replace("AGE", Value::number(age, 3, 0)).ok());
      ASSERT_TRUE(a.replace("AMOUNT", Value::number(amount, 7, 2)).ok());
      ASSERT_TRUE(a.replace("BORN", Value::date(born)).ok());
      ASSERT_TRUE(a.replace("OK", Value::logical(ok)).ok());
      ASSERT_TRUE(a.replace("NOTES", Value::text(notes)).ok());
    };
    add("AB", "ABCDEFGHIJKLMNOPQRST", 30, 0.30, day_number(1990, 5, 1), true, "memo text");
    ASSERT_TRUE(a.append_blank().ok());
    add("ZED", "ZZ", -5, -1.5, day_number(2001, 1, 31), false, "");
    ASSERT_TRUE(a.delete_record().ok());
    add("", "", 0, 0, 0, false, "");
    add("", "", 0, 0, 0, false, "");
    add("AB", "ABCDEFGHIJKLMNOPQRS", 999, 9999.99, day_number(2099, 12, 31), true, "memo");
    std::vector<uint32_t> offset;
    for (int i = 0; i < a.field_count(); ++i) offset.push_back(a.field_offset(i));
    const uint32_t header = a.header_length(), length = a.record_length();
    ASSERT_TRUE(ws.close_area().ok());

    std::string bytes = testing_db::read_file(path("P.DBF"));
    auto put = [&](uint32_t rec, int field, const std::string& b) {
      bytes.replace(header + (rec - 1) * length + offset[static_cast<std::size_t>(field)], b.size(), b);
    };
    put(4, 0, "ab        ");
    put(4, 1, "\xE9t\xE9                 ");  // bytes above 127 order after ASCII
    put(4, 2, " -0");
    put(4, 3, "  -0.00");
    put(4, 4, "20230231");  // no such day: blank
    put(4, 5, "y");
    put(5, 0, "A         ");
    put(5, 2, "1X3");  // reads 1
    put(5, 3, "   .5  ");
    put(5, 4, "00000000");
    put(5, 5, "?");
    put(1, 7, "   12345678901234567");
    put(1, 8, "       3.141592653589793");
    put(3, 7, "   12345678901234568");  // the same double as record 1's
    put(3, 8, "      -0.100000000000001");
    put(5, 7, "-0012345678901234567");
    put(5, 8, "   +3.141592653589793000");
    testing_db::write_file(path("P.DBF"), bytes);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // What evaluating text gives: the type and value, or the error report's row (answered Ignore).
  std::string outcome(const std::string& text) {
    term().answer('I');
    const Value v = rt.expr().eval(text);
    if (term().keys_left() == 0) return "report " + row0();
    rt.console().inkey();
    return std::string(1, type_letter(v.type())) + " " + display_text(v);
  }

  // The same through test(): a type and a truth instead of a Value.
  std::string tested(const std::string& text) {
    auto compiled = rt.expr().compile(text);
    if (!compiled) return "no compile";
    term().answer('I');
    bool truth = true;
    const Type t = rt.expr().test(*compiled, &truth);
    if (term().keys_left() == 0) return "report " + row0();
    rt.console().inkey();
    if (t != Type::L) return std::string(1, type_letter(t)) + (truth ? " with a truth" : "");
    return truth ? "L .T." : "L .F.";
  }

  std::string dir;
};

const char* const kConditions[] = {
    // character fields, one within the small-string buffer and one wider
    "NAME = 'AB'", "NAME == 'AB'", "NAME == 'AB        '", "NAME <> 'AB'", "NAME > 'M'", "NAME < 'b'",
    "NAME >= ''", "NAME = ''", "'AB' = NAME", "NAME = X", "NAME = M->NAME", "NAME = LONGC", "LONGC = NAME",
    "LONGC = 'ABCDEFGHIJKLMNOPQ'", "LONGC == 'ABCDEFGHIJKLMNOPQRST'", "LONGC > 'Z'", "LONGC <= NAME",
    // numbers: whole, with decimals, negative, blank, junk
    "AGE > 29", "AGE = 30", "AGE = 0", "AGE < 0", "AGE >= -5", "30 = AGE", "AGE <> 1", "AGE = AGE",
    "AMOUNT = 0.3", "AMOUNT = 0.1 + 0.2", "AMOUNT < -1", "AMOUNT > AGE", "AMOUNT = 0", "AMOUNT = 0.5",
    "AMOUNT >= 9999.99", "AGE = AMOUNT * 100",
    // numbers of more digits than a double keeps, in the field or the constant
    "BIG = 12345678901234567", "BIG = 12345678901234568", "BIG > 12345678901234567", "BIG <= -12345678901234567",
    "BIG = -12345678901234567", "BIG = BIG", "BIG > AGE", "BIG = 0", "AGE = 30.000000000000001",
    "AGE < 30.000000000000001", "PI = 3.141592653589793", "PI > 3.14159265358979", "PI = -0.100000000000001",
    "PI < 0", "PI = BIG",
    // dates, blank and invalid ones included; logicals
    "BORN < CTOD('01/01/1995')", "BORN = CTOD('  /  /  ')", "BORN > BORN", "BORN >= BORN",
    "OK", ".NOT. OK", "OK = .T.", "OK <> .F.", "OK .AND. AGE > 1", "OK .OR. NAME = 'Z'",
    // memo fields are read from the memo file
    "NOTES = 'memo'", "NOTES == 'memo text'", "NOTES = NAME",
    // names: a memory variable of a field's name, M->, FIELD->, an alias, an area letter
    "AGE > 100", "M->AGE > 100", "M->NAME = 'MEM'", "FIELD->AGE > 29", "P->AGE > 29", "A->NAME = 'AB'",
    "AGE > 29 .AND. NAME = 'AB'", "DELETED() .AND. AGE < 0", "RECNO() > 3 .OR. AGE > 500",
    // faults: each reported alike
    "AGE = 'X'", "NAME > 1", "OK <= .T. .AND. AGE = ''", "BORN = 1", "NOTES = 1", "NOSUCH > 1", "Q->AGE > 1",
    "FIELD->NOSUCH = 1",
    // values that are not logical
    "AGE", "NAME", "AMOUNT", "BORN",
};

TEST_F(FieldConditions, InPlaceAndThroughValuesAgree) {
  WorkArea& a = rt.db().current();
  for (uint32_t rec = 1; rec <= 7; ++rec) {  // 7: the end of file, where fields are blank
    ASSERT_TRUE(a.go_to(rec).ok());
    for (const char* text : kConditions) {
      const std::string general = through_values(text);
      const std::string fast = outcome(text);
      EXPECT_EQ(fast, outcome(general)) << "record " << rec << ": " << text << " / " << general;
      // test() answers as eval() does.
      const bool logical_or_report = fast[0] == 'L' || fast.rfind("report", 0) == 0;
      EXPECT_EQ(tested(text), logical_or_report ? fast : fast.substr(0, 1)) << "record " << rec << ": " << text;
    }
  }
}

// The engine's own locate condition (a text) finds the same records both ways.
TEST_F(FieldConditions, ALocateTextFindsTheSameRecordsBothWays) {
  WorkArea& a = rt.db().current();
  auto found = [&](const std::string& text) {
    EXPECT_TRUE(a.set_locate_text(text).ok()) << text;
    std::string hits;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
      bool hit = false;
      const Status st = a.locate_test(&hit);
      hits += st.ok() ? (hit ? 'T' : '.') : 'E';
    }
    return hits;
  };
  for (const char* text : {"NAME = 'AB'", "AGE > 29", "AMOUNT = 0", "BORN = CTOD('  /  /  ')", "OK",
                           "NOTES = 'memo'", "AGE > 29 .AND. LONGC = 'ABC'", "AGE", "BIG = 12345678901234567",
                           "AGE = 30.000000000000001"}) {
    const std::string hits = found(text);
    EXPECT_EQ(hits, found(through_values(text))) << text;
    EXPECT_EQ(hits.size(), 6u) << text;
  }
  EXPECT_EQ(found("AGE > 29"), "T....T");
  EXPECT_EQ(found("BIG = 12345678901234567"), "T.....");
  EXPECT_EQ(found("BIG > 12345678901234567"), "..T...");
  EXPECT_EQ(found("-BIG = 12345678901234567"), "....T.");
  EXPECT_EQ(found("AGE = 30.000000000000001"), "......");  // a field of 3 against a constant of 17 digits
  EXPECT_EQ(found("PI = 3.141592653589793"), "T...T.");
  EXPECT_EQ(found("AGE"), "EEEEEE");  // not logical: a type mismatch at every test
}

// A compiled condition keeps where its field is, per area and file: another current area, a closed
// area or another file in it must be seen at the next evaluation, not read at the old offset.
TEST_F(FieldConditions, TheFieldsPlaceFollowsTheArea) {
  Workspace& ws = rt.db();
  ASSERT_TRUE(ws.create_table("Q", {{"AGE", 'N', 5, 1}, {"NAME", 'C', 3, 0}}).ok());
  ASSERT_TRUE(ws.create_table("R", {{"ID", 'N', 2, 0}, {"NAME", 'C', 4, 0}, {"AGE", 'C', 4, 0}}).ok());
  auto one_record = [&](const char* file, const char* field, const Value& v) {
    ASSERT_TRUE(ws.use(file, OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().append_blank().ok());
    ASSERT_TRUE(ws.current().replace(field, v).ok());
  };
  ws.select(3);
  one_record("R", "AGE", Value::text("ABCD"));
  ASSERT_TRUE(ws.close_area().ok());
  ws.select(2);
  one_record("Q", "AGE", Value::number(50.5, 5, 1));

  auto age = rt.expr().compile("AGE > 29");
  auto name = rt.expr().compile("NAME = 'AB'");
  ASSERT_TRUE(age && name);
  auto test = [&](const std::shared_ptr<const Compiled>& c) {
    bool truth = false;
    return rt.expr().test(*c, &truth) == Type::L && truth;
  };
  ws.select(1);
  EXPECT_OK(ws.current().go_to(1));
  EXPECT_TRUE(test(age));  // P: AGE 30
  EXPECT_TRUE(test(name));
  ws.select(2);
  EXPECT_TRUE(test(age));    // Q: AGE 50.5 at another offset
  EXPECT_FALSE(test(name));  // Q's NAME is blank
  EXPECT_OK(ws.current().replace("AGE", Value::number(7, 5, 1)));
  EXPECT_FALSE(test(age));
  ws.select(4);  // an empty area: the memory variable
  EXPECT_TRUE(test(age));
  set("AGE", Value::integer(10));
  EXPECT_FALSE(test(age));
  ws.select(2);
  ASSERT_TRUE(ws.use("R", OpenMode::Shared).ok());  // another file in the same area
  EXPECT_NE(outcome("AGE > 29").find(error_kind_text(ErrorKind::TypeMismatch)), std::string::npos);  // R: AGE C(4)
  EXPECT_EQ(outcome("AGE = 'ABC'"), "L .T.");
  EXPECT_OK(ws.close_area());
  EXPECT_FALSE(test(age));  // closed: the memory variable again
  ws.select(1);
  EXPECT_TRUE(test(age));
}

}  // namespace
}  // namespace qz::test
