// The byte table of the data file: what opens, what is refused and with which message, and the field
// codec. Damage cases change one byte at each header offset, cut the file short, or bend a rule the
// format's readers are known to meet.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "runtime/db/dbf.h"
#include "runtime/value/date.h"
#include "runtime/value/value.h"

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
  for (int i = 12; i < 32; ++i) EXPECT_EQ(u[i], 0) << i;     // reserved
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
      {64 + 16, 30, "numeric width 30"},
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
      ws.current().go_bottom();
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
    for (ws.current().go_top(); !ws.current().eof(); ws.current().skip()) ++seen;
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
    ws.current().go_bottom();
    EXPECT_EQ(ws.current().value(0).str(), "CY        ");
    // Appending writes over whatever follows the last record and ends the file properly.
    ASSERT_TRUE(ws.current().flock());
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
}

// Text read into a field (APPEND FROM ... SDF) is written as the value it reads as would be: a
// number or a date already in that form is kept as it is, anything else is read and written again.
TEST(DbfCodec, TextIsWrittenAsTheValueItReadsAs) {
  const FieldDesc n2{"AMOUNT", 'N', 8, 2}, n0{"ID", 'N', 6, 0}, wide{"BIG", 'N', 19, 0}, d{"D", 'D', 8, 0};
  auto as_value = [](const FieldDesc& f, std::string_view text) {
    std::string out(static_cast<std::size_t>(f.len), '?');
    const Value v = f.type == 'D' ? Value::date(parse_dtos(text.substr(0, std::min<std::size_t>(8, text.size()))))
                                  : Value::number(parse_field_number(text.data(), static_cast<int>(text.size())), f.len, f.dec);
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
