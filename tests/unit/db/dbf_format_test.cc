// The byte table of the data file: what opens, what is refused and with which message, and the field
// codec. Damage cases change one byte at each header offset, cut the file short, or bend a rule the
// format's readers are known to meet.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "index_check.h"
#include "runtime/db/dbf.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"
#include "runtime/value/value.h"
#include "support/seed.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::read_file;
using testing_db::write_file;

class DbfFormat : public DbTest {
 protected:
  // People with three records: "ANN", "BOB" (deleted), "CY".
  std::string make_sample() {
    Workspace ws(settings);
    make_people(ws, {"ANN", "BOB", "CY"});
    EXPECT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    EXPECT_TRUE(ws.current().go_to(2).ok());
    EXPECT_TRUE(ws.current().delete_record().ok());
    ws.close_all();
    return read_file(path("PEOPLE.DBF"));
  }
  Status open_bytes(const std::string& bytes, Workspace& ws) {
    write_file(path("DAMAGED.DBF"), bytes);
    return ws.use("DAMAGED", OpenMode::Shared);
  }
};

TEST_F(DbfFormat, WrittenFileFollowsTheByteTable) {
  const std::string b = make_sample();
  const uint8_t* u = reinterpret_cast<const uint8_t*>(b.data());
  ASSERT_EQ(b.size(), 32u + 4 * 32 + 1 + 3 * 23 + 1);
  EXPECT_EQ(u[0], 0x03);                                    // off 0: version, no memo
  auto today = today_update_bytes();                        // off 1-3: year - 1900, month, day
  EXPECT_EQ(u[1], today[0]);
  EXPECT_EQ(u[2], today[1]);
  EXPECT_EQ(u[3], today[2]);
  EXPECT_EQ(u[4] | u[5] << 8 | u[6] << 16 | u[7] << 24, 3);  // off 4: count
  EXPECT_EQ(u[8] | u[9] << 8, 161);                          // off 8: header length 32 + 4*32 + 1
  EXPECT_EQ(u[10] | u[11] << 8, 23);                         // off 10: record length
  for (int i = 12; i < 32; ++i)                             // reserved, but 29: the code page
    if (i != 29) EXPECT_EQ(u[i], 0) << i;
  EXPECT_EQ(u[29], 0x01);                                    // off 29: 437, the page set for files that name none
  EXPECT_EQ(b.substr(32, 5), std::string("NAME\0", 5));      // descriptor: name NUL-padded
  EXPECT_EQ(b[32 + 11], 'C');
  EXPECT_EQ(u[32 + 16], 10);
  EXPECT_EQ(b[64 + 11], 'N');
  EXPECT_EQ(u[160], 0x0D);                                   // descriptors end
  EXPECT_EQ(b.substr(161, 23), " ANN        20         ");  // live flag, C padded, N right-justified
  EXPECT_EQ(b[161 + 23], '*');                              // deleted record
  EXPECT_EQ(u[b.size() - 1], 0x1A);                          // end byte after the last record
}

TEST_F(DbfFormat, DamagedHeaderBytesOpenOrAreRefusedCleanly) {
  const std::string good = make_sample();
  struct Case {
    std::size_t off;
    uint8_t value;
    const char* expect;  // nullptr: opens; else a fragment of the message
  } cases[] = {
      {0, 0x30, nullptr},                       // an unknown version byte alone does not matter
      {1, 0xFF, nullptr}, {2, 0, nullptr}, {3, 99, nullptr},  // a date that is no date
      {4, 0xFF, "header counts 255 records, the file holds 3"},  // count larger than the file
      {7, 0x01, "the file holds 3"},
      {8, 0x00, "header length 0 is too small"}, {9, 0x10, "past the end of the file"},
      {8, 0x61, "past the header length"},      // header length 97 cuts the third descriptor
      {10, 0x20, "record length 32 disagrees with the fields (23)"},
      {11, 0x01, "record length"},
      {12, 0x55, nullptr}, {29, 0x01, nullptr}, {31, 0xFF, nullptr},  // reserved bytes are ignored
      {32, 0x00, "field 1: no name"},
      {32 + 11, 'X', "field 1 (NAME): unknown type 'X'"},
      {32 + 16, 0, "field 1 (NAME): character length 0"},
      {64 + 16, 0, "numeric width 0"},
      {64 + 16, 30, "record length 23 disagrees with the fields (50)"},  // wide numbers are allowed
      {64 + 17, 3, "field 2 (AGE): numeric decimals 3 in width 3"},
      {96 + 16, 6, "field 3 (BORN): date length 6"},
      {128 + 16, 2, "logical length 2"},
      {160, 0x00, "past the header length"},    // the 0x0D end overwritten
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.off] = static_cast<char>(c.value);
    Workspace ws(settings);
    Status st = open_bytes(bad, ws);
    SCOPED_TRACE("offset " + std::to_string(c.off));
    if (!c.expect) {
      EXPECT_TRUE(st.ok()) << st.message();
      EXPECT_EQ(ws.current().lastrec(), 3u);
      EXPECT_EQ(ws.current().value(0).str(), "ANN       ");
    } else if (std::string(c.expect).find("file holds") != std::string::npos) {
      EXPECT_TRUE(st.ok());
      EXPECT_NE(st.message().find(c.expect), std::string::npos) << st.message();
      EXPECT_EQ(ws.current().lastrec(), 3u);
      EXPECT_OK(ws.current().go_bottom());
      EXPECT_EQ(ws.current().value(0).str(), "CY        ");
    } else {
      EXPECT_TRUE(st.is_error());
      EXPECT_EQ(st.kind(), ErrorKind::FileFormat);
      EXPECT_NE(st.message().find("DAMAGED.DBF: "), std::string::npos) << st.message();
      EXPECT_NE(st.message().find(c.expect), std::string::npos) << st.message();
      EXPECT_FALSE(ws.current().used());
      EXPECT_FALSE(ws.neterr());
    }
  }
}

TEST_F(DbfFormat, FilesCutShortOpenWithTheWholeRecordsOrAreRefused) {
  const std::string good = make_sample();
  for (std::size_t len = 0; len < good.size(); ++len) {
    Workspace ws(settings);
    Status st = open_bytes(good.substr(0, len), ws);
    SCOPED_TRACE("length " + std::to_string(len));
    if (len < 161) {
      EXPECT_TRUE(st.is_error());
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.message();
    const uint32_t whole = static_cast<uint32_t>((len - 161) / 23);
    EXPECT_EQ(ws.current().lastrec(), whole);
    if (whole < 3) {
      EXPECT_NE(st.message().find("the file holds " + std::to_string(whole)), std::string::npos);
    }
    uint32_t seen = 0;
    for (EXPECT_OK(ws.current().go_top()); !ws.current().eof(); EXPECT_OK(ws.current().skip())) ++seen;
    EXPECT_EQ(seen, whole);
  }
}

TEST_F(DbfFormat, LooseFilesOtherWritersLeave) {
  const std::string good = make_sample();
  // Missing end byte, and garbage after the data: the count is trusted.
  for (const std::string& bytes : {good.substr(0, good.size() - 1), good + "GARBAGE\x1A\x1A"}) {
    Workspace ws(settings);
    ASSERT_TRUE(open_bytes(bytes, ws).ok());
    EXPECT_EQ(ws.current().lastrec(), 3u);
    EXPECT_OK(ws.current().go_bottom());
    EXPECT_EQ(ws.current().value(0).str(), "CY        ");
    // Appending writes over whatever follows the last record and ends the file properly.
    ASSERT_TRUE(ws.current().flock().ok());
    ASSERT_TRUE(ws.current().append_blank().ok());
    ASSERT_TRUE(ws.current().replace("NAME", Value::text("DI")).ok());
    ws.close_all();
    const std::string after = read_file(path("DAMAGED.DBF"));
    EXPECT_EQ(after.substr(161 + 3 * 23, 3), " DI");
    EXPECT_EQ(after[161 + 4 * 23], '\x1A');
  }
  // An extra 0x00 after the 0x0D (header length one more than the descriptors need).
  std::string extra = good.substr(0, 161) + std::string(1, '\0') + good.substr(161);
  extra[8] = static_cast<char>(162);
  Workspace ws(settings);
  ASSERT_TRUE(open_bytes(extra, ws).ok());
  EXPECT_EQ(ws.current().header_length(), 162);
  EXPECT_EQ(ws.current().value(0).str(), "ANN       ");
  // Year stored as year % 100 reads in this century; year - 1900 reads as written.
  EXPECT_EQ(update_year(26), 2026);
  EXPECT_EQ(update_year(126), 2026);
  EXPECT_EQ(update_year(95), 1995);
}

// The row of the report: a header counting fewer records than the file holds hid the rest, and the
// next APPEND BLANK overwrote them. The open says so, and an append (exclusive, under the file lock,
// or shared under the append lock) or a pack takes them in: nothing is overwritten.
TEST_F(DbfFormat, RecordsPastTheCountAreReportedAndNeverOverwritten) {
  std::string bytes = make_sample();
  bytes[4] = 1;  // the count says 1, the file holds ANN, BOB and CY
  enum class How { kExclusive, kFileLock, kShared, kPack };
  for (How how : {How::kExclusive, How::kFileLock, How::kShared, How::kPack}) {
    SCOPED_TRACE(static_cast<int>(how));
    write_file(path("DAMAGED.DBF"), bytes);
    Workspace ws(settings);
    Status st = ws.use("DAMAGED", how == How::kExclusive || how == How::kPack ? OpenMode::Exclusive : OpenMode::Shared);
    ASSERT_TRUE(st.ok());
    EXPECT_NE(st.message().find("the header counts 1 records, the file holds 3"), std::string::npos) << st.message();
    ASSERT_EQ(ws.current().notices().size(), 1u);
    EXPECT_EQ(ws.current().notices()[0].kind, Notice::Kind::kPastCount);
    EXPECT_EQ(ws.current().lastrec(), 1u);
    if (how == How::kFileLock) ASSERT_TRUE(ws.current().flock().ok());
    if (how == How::kPack) {
      ASSERT_TRUE(ws.current().pack().ok());
    } else {
      ASSERT_TRUE(ws.current().append_blank().ok());
      EXPECT_EQ(ws.current().recno(), 4u);
      ASSERT_TRUE(ws.current().replace("NAME", Value::text("DI")).ok());
    }
    ws.close_all();
    ASSERT_TRUE(ws.use("DAMAGED").ok());
    EXPECT_TRUE(ws.current().notices().empty());
    std::string names;
    for (EXPECT_OK(ws.current().go_top()); !ws.current().eof(); EXPECT_OK(ws.current().skip())) names += ws.current().value(0).str().substr(0, 3);
    EXPECT_EQ(names, how == How::kPack ? "ANNCY " : "ANNBOBCY DI ");
  }
  // What follows the end byte is no record: the count is trusted, no notice.
  Workspace ws(settings);
  ASSERT_TRUE(open_bytes(make_sample() + " GARBAGE   99        T", ws).ok());
  EXPECT_TRUE(ws.current().notices().empty());
}

// Numeric fields wider than 20 (other writers use N(24,15) and wider) open, read, change and index.
TEST_F(DbfFormat, WideNumericFieldsOpenChangeAndIndex) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("WIDE", {{"AMOUNT", 'N', 24, 15}, {"BIG", 'N', 33, 0}}).ok());
  ASSERT_TRUE(ws.use("WIDE", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  for (double v : {12.5, -0.000123456789, 12345678.25}) {
    ASSERT_TRUE(a.append_blank().ok());
    ASSERT_TRUE(a.replace("AMOUNT", Value::number(v, 24, 15)).ok());
    ASSERT_TRUE(a.replace("BIG", Value::number(v * 1e15, 33, 0)).ok());
  }
  ws.close_all();
  const std::string b = read_file(path("WIDE.DBF"));
  EXPECT_EQ(b.substr(32 + 2 * 32 + 1 + 1, 24), "      12.500000000000000");
  EXPECT_EQ(b.substr(32 + 2 * 32 + 1 + 58 + 1, 24), "      -0.000123456789000");
  ASSERT_TRUE(ws.use("WIDE").ok());
  EXPECT_EQ(ws.current().field(0).len, 24);
  EXPECT_EQ(ws.current().field(0).dec, 15);
  EXPECT_OK(ws.current().go_to(2));
  EXPECT_DOUBLE_EQ(ws.current().value(0).num(), -0.000123456789);
  EXPECT_DOUBLE_EQ(ws.current().value(1).num(), -123456789000.0);
  // One more digit than the width holds is refused, not cut.
  ASSERT_TRUE(ws.current().rlock().ok());
  EXPECT_TRUE(ws.current().replace("AMOUNT", Value::number(123456789.5, 24, 15)).is_error());
  ws.close_all();
  // Indexed: in numeric order, and a value is found by SEEK.
  auto rt = testing_db::make_runtime(dir);
  WorkArea& x = rt->db().current();
  ASSERT_TRUE(rt->db().use("WIDE", OpenMode::Exclusive).ok());
  ASSERT_TRUE(x.create_index("WIDEA", "AMOUNT").ok());
  std::string order;
  for (EXPECT_OK(x.go_top()); !x.eof(); EXPECT_OK(x.skip())) order += std::to_string(x.recno());
  EXPECT_EQ(order, "213");
  ASSERT_TRUE(x.seek(Value::number(12.5, 24, 15)).ok());
  EXPECT_TRUE(x.found());
  EXPECT_EQ(x.recno(), 1u);
}

// Numbers of more digits than a double holds, as other writers store them (ogr's Integer64 in N(20,0),
// a real in N(24,15), money in N(21,2)): read, written back by REPLACE with themselves, compared and
// indexed with every digit.
TEST_F(DbfFormat, NumbersKeepEveryDigit) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("OGR", {{"BIG", 'N', 20, 0}, {"PI", 'N', 24, 15}, {"MONEY", 'N', 21, 2}}).ok());
  ASSERT_TRUE(ws.use("OGR", OpenMode::Exclusive).ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ws.current().append_blank().ok());
  const uint32_t header = ws.current().header_length(), length = ws.current().record_length();
  ws.close_all();
  const std::string records[] = {
      "   12345678901234567       3.141592653589793123456789012345678.90",
      "   12345678901234568      -0.100000000000000     -123456789012.34",  // the same double as above
      "   -9007199254740993       2.718281828459045 99999999999999999.99",
  };
  std::string bytes = read_file(path("OGR.DBF"));
  for (uint32_t r = 0; r < 3; ++r) bytes.replace(header + r * length + 1, length - 1, records[r]);
  write_file(path("OGR.DBF"), bytes);

  auto rt = testing_db::make_runtime(dir);
  Workspace& w = rt->db();
  ASSERT_TRUE(w.use("OGR", OpenMode::Exclusive).ok());
  WorkArea& a = w.current();
  ASSERT_TRUE(a.go_to(1).ok());
  EXPECT_EQ(display_text(a.value(0)), "   12345678901234567");
  EXPECT_EQ(display_text(a.value(1)), "       3.141592653589793");
  EXPECT_EQ(display_text(a.value(2)), "123456789012345678.90");
  for (uint32_t r = 1; r <= 3; ++r) {
    ASSERT_TRUE(a.go_to(r).ok());
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(a.replace(f, a.value(f)).ok());
  }
  w.close_all();
  EXPECT_EQ(read_file(path("OGR.DBF")), bytes);  // REPLACE X WITH X changed no byte

  ASSERT_TRUE(w.use("OGR", OpenMode::Exclusive).ok());
  auto hits = [&](const char* condition) {
    EXPECT_TRUE(a.set_locate_text(condition).ok()) << condition;
    std::string out;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
      bool hit = false;
      EXPECT_OK(a.locate_test(&hit));
      out += hit ? 'T' : '.';
    }
    return out;
  };
  EXPECT_EQ(hits("BIG = 12345678901234567"), "T..");
  EXPECT_EQ(hits("BIG > 12345678901234567"), ".T.");
  EXPECT_EQ(hits("BIG = -9007199254740993"), "..T");
  EXPECT_EQ(hits("MONEY = 123456789012345678.9"), "T..");
  EXPECT_EQ(hits("MONEY < 123456789012345678.91 .AND. MONEY > 99999999999999999.98"), "T.T");
  EXPECT_EQ(hits("PI = 3.141592653589793"), "T..");

  ASSERT_TRUE(a.create_index("OGRBIG", "BIG").ok());
  std::string order;
  for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) order += std::to_string(a.recno());
  EXPECT_EQ(order, "312");
  for (const char* big : {"12345678901234567", "12345678901234568"}) {
    const Decimal d = read_decimal(big);
    ASSERT_TRUE(a.seek(Value::number(d.value, 20, 0, d.digits)).ok());
    EXPECT_TRUE(a.found()) << big;
    EXPECT_EQ(display_text(a.value(0)), std::string("   ") + big);
  }
}

// Memos in the length-prefixed layout are read; the file is opened read-only as a whole, with a
// notice, so that no command changes records or flags but not memos.
TEST_F(DbfFormat, LengthPrefixedMemosMakeTheWholeFileReadOnly) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("FOUR", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
  ASSERT_TRUE(ws.use("FOUR", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.current().append_blank().ok());
  ASSERT_TRUE(ws.current().replace("NAME", Value::text("ANN")).ok());
  ws.close_all();
  std::string dbf = read_file(path("FOUR.DBF"));
  dbf[0] = static_cast<char>(0x8B);
  dbf.replace(32 + 2 * 32 + 1 + 11, 10, "         1");
  write_file(path("FOUR.DBF"), dbf);
  std::string dbt(512, '\0');
  dbt[0] = 2;
  dbt[20] = 0;
  dbt[21] = 2;  // block size 512
  dbt += std::string("\xFF\xFF\x08\x00\x0D\x00\x00\x00hello", 13);
  write_file(path("FOUR.DBT"), dbt);
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    Status st = ws.use("FOUR", mode);
    ASSERT_TRUE(st.ok()) << st.message();
    WorkArea& a = ws.current();
    ASSERT_EQ(a.notices().size(), 1u);
    EXPECT_EQ(a.notices()[0].kind, Notice::Kind::kMemoReadOnly);
    EXPECT_EQ(a.value(1).str(), "hello");
    EXPECT_OK(a.flock());
    for (Status change : {a.replace("NAME", Value::text("BOB")), a.replace("NOTE", Value::memo("x")), a.delete_record(),
                          a.recall(), a.append_blank(), a.pack(), a.zap()}) {
      EXPECT_EQ(change.kind(), mode == OpenMode::Exclusive || change.kind() != ErrorKind::NotExclusive
                                   ? ErrorKind::FileIo
                                   : ErrorKind::NotExclusive)
          << change.message();
    }
    ws.close_all();
    EXPECT_EQ(read_file(path("FOUR.DBF")), dbf);
    EXPECT_EQ(read_file(path("FOUR.DBT")), dbt);
  }
}

TEST(DbfCodec, FieldValuesReadAsTheTableSays) {
  struct Case {
    char type;
    int len, dec;
    const char* bytes;
    double num;        // N
    const char* dtos;  // D ("" blank)
    bool log;          // L
  } cases[] = {
      {'N', 8, 2, "   12.50", 12.5, "", false},   {'N', 8, 2, "-  12.50", -12.5, "", false},
      {'N', 6, 0, "000042", 42, "", false},       {'N', 6, 0, "      ", 0, "", false},
      {'N', 6, 0, " 12abc", 12, "", false},       {'N', 6, 0, "******", 0, "", false},
      {'N', 5, 1, " -0.0", 0, "", false},         {'N', 20, 0, "12345678901234567890", 12345678901234567890.0, "", false},
      {'D', 8, 0, "20240229", 0, "20240229", false}, {'D', 8, 0, "00000000", 0, "", false},
      {'D', 8, 0, "20230229", 0, "", false},      {'D', 8, 0, "2024 1 1", 0, "", false},
      {'D', 8, 0, "        ", 0, "", false},      {'L', 1, 0, "T", 0, "", true},
      {'L', 1, 0, "y", 0, "", true},              {'L', 1, 0, "N", 0, "", false},
      {'L', 1, 0, "?", 0, "", false},             {'L', 1, 0, " ", 0, "", false},
  };
  for (const Case& c : cases) {
    FieldDesc f{"F", c.type, c.len, c.dec};
    Value v = decode_field(f, c.bytes);
    SCOPED_TRACE(c.bytes);
    if (c.type == 'N') {
      EXPECT_DOUBLE_EQ(v.num(), c.num);
      EXPECT_EQ(v.width(), c.len);
      EXPECT_EQ(v.dec(), c.dec);
    } else if (c.type == 'D') {
      EXPECT_EQ(format_dtos(v.day()), *c.dtos ? c.dtos : "        ");
    } else {
      EXPECT_EQ(v.log(), c.log);
    }
  }
}

// A field's view carries the bytes of a number whose digits a double cannot give back, and only then;
// the value decoded keeps those digits, and writing it (into any field that holds them) or converting
// it in a rebuild writes them all.
TEST(DbfCodec, NumbersOfManyDigitsKeepThem) {
  struct Case {
    int len, dec;
    const char* bytes;
    const char* digits;
    const char* written;  // by encode_field
  } cases[] = {
      {20, 0, "   12345678901234567", "12345678901234567", "   12345678901234567"},
      {20, 0, "-0012345678901234567", "-12345678901234567", "  -12345678901234567"},
      {24, 15, "       3.141592653589793", "3.141592653589793", "       3.141592653589793"},
      {21, 2, "123456789012345678.90", "123456789012345678.9", "123456789012345678.90"},
      {20, 17, " 1.50000000000000000", "", " 1.50000000000000000"},
      {20, 2, "    1234567890123.45", "", "    1234567890123.45"},
      {20, 0, "   -9007199254740992", "", "   -9007199254740992"},  // 2^53: a double
      {20, 0, "   -9007199254740993", "-9007199254740993", "   -9007199254740993"},
      {20, 3, "9007199254740993.000", "9007199254740993", "9007199254740993.000"},
      {15, 0, "123456789012345", "", "123456789012345"},
      {24, 15, "   12345.250000000000000", "", "   12345.250000000000000"},  // 20 digits, 7 of them kept
      {24, 15, "   -0.000000000000001000", "", "      -0.000000000000001"},
      {24, 0, "000000000000000000001234", "", "                    1234"},
      {24, 3, " 1234567890123456789.125", "1234567890123456789.125", " 1234567890123456789.125"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const FieldDesc f{"F", 'N', c.len, c.dec};
    ValueView view;
    view_field(f, c.bytes, &view);
    EXPECT_EQ(view.str.empty(), *c.digits == '\0');
    const Value v = decode_field(f, c.bytes);
    EXPECT_EQ(v.digits(), c.digits);
    EXPECT_EQ(compare_numbers(view, ValueView::of(v)), 0);
    std::string back(static_cast<std::size_t>(c.len), '?');
    ASSERT_TRUE(encode_field(f, v, back.data()).ok());
    EXPECT_EQ(back, c.written);
  }
  ValueView zero;  // a minus zero of many digits, read by the library, is 0 as every other
  view_field({"Z", 'N', 24, 2}, "-00000000000000000000.00", &zero);
  EXPECT_FALSE(std::signbit(zero.num));
  const Value big = decode_field({"BIG", 'N', 20, 0}, "   12345678901234567");
  const Value pi = decode_field({"PI", 'N', 24, 15}, "       3.141592653589793");
  struct Into {
    const Value& v;
    FieldDesc f;
    const char* bytes;  // "" refused
  } into[] = {
      {big, {"N", 'N', 17, 0}, "12345678901234567"},
      {big, {"N", 'N', 16, 0}, ""},
      {big, {"N", 'N', 22, 2}, "  12345678901234567.00"},
      {pi, {"N", 'N', 12, 10}, "3.1415926536"},
      {pi, {"N", 'N', 20, 17}, " 3.14159265358979300"},
  };
  for (const Into& c : into) {
    SCOPED_TRACE(c.bytes);
    std::string out(static_cast<std::size_t>(c.f.len), '?');
    const Status st = encode_field(c.f, c.v, out.data());
    EXPECT_EQ(st.ok() ? out : "", c.bytes);
    std::string converted(static_cast<std::size_t>(c.f.len), '?');
    std::string text;
    EXPECT_EQ(conversion_text({"F", 'N', 40, 15}, format_number(c.v, 40, 15).c_str(), "", c.f, &text), Fit::Whole);
    const Fit fit = store_converted(c.f, text, converted.data());
    EXPECT_EQ(fit == Fit::Lost ? "" : converted, c.bytes);
  }
}

// Random numbers of up to 20 significant digits in fields of 22 with 0, 2 or 5 decimals, against exact
// arithmetic on scaled 128-bit integers: the fields' views order as the values do (neighbours a unit
// of the last place apart included, which share a double), a value decoded and written back gives
// the same bytes, and rounding to fewer decimals rounds half away from zero.
TEST(DbfCodec, RandomNumbersKeepTheirOrderAndDigits) {
  test::SeedScope seeded;
  std::mt19937_64 rng(seeded.seed());
  using Int = __int128;
  auto text_of = [](Int m, int dec) {  // m / 10^dec as a field writes it, without padding
    const bool neg = m < 0;
    std::string d;
    for (Int a = neg ? -m : m; a > 0 || static_cast<int>(d.size()) <= dec; a /= 10) d.insert(d.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
    if (dec > 0) d.insert(d.size() - static_cast<std::size_t>(dec), ".");
    return (neg ? "-" : "") + d;
  };
  auto pow10 = [](int n) {
    Int p = 1;
    while (n-- > 0) p *= 10;
    return p;
  };
  constexpr int kWidth = 22, kCommon = 5;  // every value also as a multiple of 10^-5
  for (int i = 0; i < 4000; ++i) {
    const int decs[] = {0, 2, 5};
    const int da = decs[rng() % 3], db = decs[rng() % 3];
    const int digits = 1 + static_cast<int>(rng() % 20);
    Int a = 0;
    for (int k = 0; k < digits; ++k) a = a * 10 + static_cast<Int>(rng() % 10);
    if (rng() % 2) a = -a;
    Int b = i % 2 ? a * pow10(db) / pow10(da) + static_cast<Int>(rng() % 5) - 2 : static_cast<Int>(rng() % 1000) - 500;
    const FieldDesc fa{"A", 'N', kWidth, da}, fb{"B", 'N', kWidth, db};
    std::string ta = text_of(a, da), tb = text_of(b, db);
    if (ta.size() > static_cast<std::size_t>(kWidth) || tb.size() > static_cast<std::size_t>(kWidth)) continue;
    ta.insert(0, static_cast<std::size_t>(kWidth) - ta.size(), ' ');
    tb.insert(0, static_cast<std::size_t>(kWidth) - tb.size(), ' ');
    SCOPED_TRACE("'" + ta + "' N(22," + std::to_string(da) + ") / '" + tb + "' N(22," + std::to_string(db) + ")");
    ValueView va, vb;
    view_field(fa, ta.data(), &va);
    view_field(fb, tb.data(), &vb);
    const Int xa = a * pow10(kCommon - da), xb = b * pow10(kCommon - db);
    ASSERT_EQ(compare_numbers(va, vb), xa < xb ? -1 : xa > xb ? 1 : 0);
    const Value v = decode_field(fa, ta.data());
    ASSERT_EQ(compare_numbers(va, ValueView::of(v)), 0);
    std::string back(static_cast<std::size_t>(kWidth), '?');
    ASSERT_TRUE(encode_field(fa, v, back.data()).ok());
    ASSERT_EQ(back, ta);
    if (da > 0) {
      const int to = static_cast<int>(rng() % static_cast<unsigned>(da));
      const Int unit = pow10(da - to), half = unit / 2;
      const Int r = (a < 0 ? -((-a + half) / unit) : (a + half) / unit);
      ASSERT_EQ(rounded_digits(v.num(), v.digits(), to), text_of(r, to)) << to;
    }
  }
}

TEST(DbfCodec, WritingRefusesWhatDoesNotFitAndLeavesTheBytes) {
  FieldDesc n{"AMOUNT", 'N', 6, 2};
  char b[7] = "xxxxxx";
  EXPECT_TRUE(encode_field(n, Value::number(-12.345, 10, 3), b).ok());
  EXPECT_EQ(std::string(b, 6), "-12.35");
  Status st = encode_field(n, Value::number(1234.5, 10, 1), b);
  EXPECT_TRUE(st.is_error());
  EXPECT_NE(st.message().find("AMOUNT"), std::string::npos);
  EXPECT_EQ(std::string(b, 6), "-12.35");  // unchanged, never asterisks
  EXPECT_EQ(encode_field(n, Value::text("1"), b).kind(), ErrorKind::TypeMismatch);
  FieldDesc c{"NAME", 'C', 4, 0};
  EXPECT_TRUE(encode_field(c, Value::text("ABCDEFG"), b).ok());
  EXPECT_EQ(std::string(b, 4), "ABCD");
  EXPECT_TRUE(encode_field(c, Value(), b).ok());  // unset changes nothing
  EXPECT_EQ(std::string(b, 4), "ABCD");
  FieldDesc d{"D", 'D', 8, 0};
  char db[9] = {};
  EXPECT_TRUE(encode_field(d, Value::date(kBlankDate), db).ok());
  EXPECT_EQ(std::string(db, 8), "        ");
  EXPECT_EQ(parse_memo_block("         7"), 7u);
  EXPECT_EQ(parse_memo_block("0000000012"), 12u);
  EXPECT_EQ(parse_memo_block("12        "), 12u);
  EXPECT_EQ(parse_memo_block("          "), 0u);
  EXPECT_EQ(parse_memo_block("  1x      "), 0u);
  // Junk is told from none.
  uint32_t block = 9;
  EXPECT_TRUE(read_memo_pointer("          ", &block));
  EXPECT_EQ(block, 0u);
  for (const char* junk : {"  1x      ", "        -5", "memo text!", "  12  34  ", "99999999999"})
    EXPECT_FALSE(read_memo_pointer(junk, &block)) << junk;
}

// Text read into a field (APPEND FROM ... SDF) is written as the value it reads as would be: a
// number or a date already in that form is kept as it is, anything else is read and written again.
TEST(DbfCodec, TextIsWrittenAsTheValueItReadsAs) {
  const FieldDesc n2{"AMOUNT", 'N', 8, 2}, n0{"ID", 'N', 6, 0}, wide{"BIG", 'N', 19, 0}, d{"D", 'D', 8, 0};
  auto as_value = [](const FieldDesc& f, std::string_view text) {
    std::string out(static_cast<std::size_t>(f.len), '?');
    const Decimal n = read_decimal(text);
    const Value v = f.type == 'D' ? Value::date(parse_dtos(text.substr(0, std::min<std::size_t>(8, text.size()))))
                                  : Value::number(n.value, f.len, f.dec, n.digits);
    return encode_field(f, v, out.data()).ok() ? out : "refused";
  };
  struct Case {
    const FieldDesc& f;
    const char* text;
  } cases[] = {
      {n2, "   12.50"}, {n2, "  -12.50"}, {n2, "    0.00"}, {n2, "   -0.00"}, {n2, "  012.50"}, {n2, "     .50"},
      {n2, "   12.5 "}, {n2, "  12.505"}, {n2, "  +12.50"}, {n2, "12345.67"}, {n2, " 1234567"}, {n2, "   -0.01"},
      {n0, "   123"}, {n0, "000123"}, {n0, "  -0  "}, {n0, "    -0"}, {n0, "  12.7"}, {n0, " 1 2  "},
      {wide, "   1234567890123456"}, {wide, "123456789012345"}, {wide, "    123456789012345"},
      {wide, "  12345678901234567"}, {wide, "-0012345678901234567"}, {wide, "1234567890123456789"},
      {d, "20240229"}, {d, "20230229"}, {d, "00000000"}, {d, "19991231"}, {d, "2024-02-"}, {d, "00010101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + " '" + c.text + "'");
    std::string got(static_cast<std::size_t>(c.f.len), '?');
    const Status st = encode_field_text(c.f, c.text, got.data());
    EXPECT_EQ(st.ok() ? got : "refused", as_value(c.f, c.text));
  }
}

}  // namespace
}  // namespace qz
