// Delimited text cut into records: both dialects, whole and given a few bytes at a time, and the
// writer's fields read back.
#include "runtime/db/delimited.h"

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "support/delimited_records.h"
#include "support/status.h"

namespace qz {
namespace {

using test::Records;

// A nullopt from the helper is recorded as a failure but does not stop the test: the caller gets
// an empty list and goes on comparing. The check is needed for the case that expects no records,
// where the empty list alone would look right.
Records parse(const Dialect& d, std::string_view text, std::size_t step = 0) {
  const auto records = test::delimited_records(d, text, step);
  EXPECT_TRUE(records.has_value()) << "the parser broke its contract";
  return records.value_or(Records{});
}

// Each case is one text, the dialect it is read in and the records wanted.
TEST(Delimited, RecordsOfBothDialects) {
  struct Case {
    const char* what;
    Dialect d;
    std::string text;
    Records want;
  } cases[] = {
      {"classic: text enclosed, the rest bare, the file's end", Dialect::classic(),
       "\"ANN SMITH\",34,1234.50,19900517,T\r\n\"BOB\",7,,,F\r\n\x1A", {{"ANN SMITH", "34", "1234.50", "19900517", "T"},
                                                                   {"BOB", "7", "", "", "F"}}},
      {"classic: a quote inside text is text, nothing is doubled", Dialect::classic(),
       "\"5\" TALL\",\"A,B\",\"X\"\"\"\r\n", {{"5\" TALL", "A,B", "X\"\""}}},
      {"classic: the line's end ends a quote never closed", Dialect::classic(), "\"OPEN,1\r\n\"NEXT\"\n",
       {{"OPEN,1"}, {"NEXT"}}},
      {"classic: another quote character; the double quote is text", Dialect::classic('\''),
       "'IT''S',\"Q\"\n", {{"IT''S", "\"Q\""}}},
      {"classic: 0x1A ends the file inside a record, and what follows is not read", Dialect::classic(),
       "\"A\",1\x1A\"B\",2\r\n", {{"A", "1"}}},
      {"classic: the last line without its end, LF line ends, empty lines", Dialect::classic(),
       "\n\"A\"\n\r\n\n1,2", {{"A"}, {"1", "2"}}},
      {"csv: quotes doubled, commas and line breaks inside quotes", Dialect::rfc4180(),
       "NAME,NOTE\r\n\"SMITH, ANN\",\"says \"\"hi\"\"\r\nand goes\"\r\n", {{"NAME", "NOTE"},
                                                                           {"SMITH, ANN", "says \"hi\"\r\nand goes"}}},
      {"csv: empty fields, a trailing separator, LF alone", Dialect::rfc4180(), ",a,\n\"\"\n", {{"", "a", ""}, {""}}},
      {"csv: text after the closing quote; a quote inside a bare field", Dialect::rfc4180(),
       "\"ab\"cd,e\"f\r\n", {{"abcd", "e\"f"}}},
      {"csv: a quote never closed takes the rest", Dialect::rfc4180(), "a,\"b\r\nc", {{"a", "b\r\nc"}}},
      {"csv: 0x1A is text; a CR alone is text, the last one is the end", Dialect::rfc4180(),
       "a\x1A\rb,c\r", {{"a\x1A\rb", "c"}}},
      {"nothing at all", Dialect::rfc4180(), "", {}},
  };
  // The records must not depend on where the text is split. Small steps can part a CR from its LF,
  // or the two halves of a doubled quote, so the parser has to carry its state from one piece to
  // the next.
  for (const Case& c : cases)
    for (std::size_t step : {0, 1, 2, 3, 7}) EXPECT_EQ(parse(c.d, c.text, step), c.want) << c.what << ", step " << step;
}

TEST(Delimited, WrittenFieldsReadBackAsTheyWere) {
  // Each field holds something the writer could lose: the separator, the quote, either kind of
  // line break, outer spaces, or nothing at all. A record of one empty field must come back as a
  // record, not vanish as an empty line.
  const Records records = {{"plain", "with, comma", "with \"quotes\"", "two\r\nlines", "lf\nonly", ""},
                           {""},
                           {"", ""},
                           {"\"", "\r", " lead and trail "}};
  std::string text;
  for (const auto& r : records) {
    // Where this record begins in the shared text, which lets the end of the record tell whether
    // anything was written for it.
    const std::size_t start = text.size();
    for (std::size_t i = 0; i < r.size(); ++i) {
      // The separator is the caller's to write, so {"", ""} becomes a lone comma before its line
      // end.
      if (i) text += ',';
      put_delimited_field(Dialect::rfc4180(), r[i], false, &text);
    }
    end_delimited_record(Dialect::rfc4180(), start, &text);
  }
  EXPECT_EQ(parse(Dialect::rfc4180(), text), records);
  // The classic form encloses what it is told to, as it is.
  std::string classic;
  put_delimited_field(Dialect::classic('|'), "A B", true, &classic);
  classic += ',';
  put_delimited_field(Dialect::classic('|'), "12", false, &classic);
  end_delimited_record(Dialect::classic('|'), 0, &classic);
  // Taken after the first record's line end, so the second record has no bytes of its own. It must
  // come out as an enclosed empty field, "||", rather than a bare line end.
  const std::size_t empty = classic.size();
  end_delimited_record(Dialect::classic('|'), empty, &classic);
  EXPECT_EQ(classic, "|A B|,12\r\n||\r\n");
}

// Every byte CSV encloses, and every byte past ASCII, found at every place of texts shorter and
// longer than the eight bytes looked at together.
TEST(Delimited, PlainTextIsToldFromTextThatNeedsCare) {
  // With groups of eight, 8 and 16 leave no remainder, 9 leaves one byte and 23 leaves seven; the
  // lengths below 8 never fill a group.
  for (std::size_t len : {1, 3, 4, 5, 7, 8, 9, 16, 23}) {
    const std::string plain(len, 'a');
    EXPECT_TRUE(plain_csv_ascii(plain)) << len;
    for (std::size_t at = 0; at < len; ++at)
      for (char c : {',', '"', '\r', '\n', '\x80', '\xFF', '\xAC', '\xA2'}) {
        // A fresh copy each time, so the byte at this place is the only one that can be the reason
        // for the answer.
        std::string t = plain;
        t[at] = c;
        EXPECT_FALSE(plain_csv_ascii(t)) << len << " " << at << " " << int(static_cast<unsigned char>(c));
      }
    std::string near = plain;
    // '+' and '-' lie on either side of the comma, '!' and '#' on either side of the quote, tab
    // just below LF, and 0x7F just below the first byte past ASCII. A comparison off by one would
    // refuse them.
    for (std::size_t at = 0; at < len; ++at) near[at] = "-+./!#\x7F\x01\t "[at % 10];  // neighbours of the special bytes
    EXPECT_TRUE(plain_csv_ascii(near)) << len;
    // Text that goes as its bytes: only what CSV encloses counts.
    std::string high = plain;
    // 0xAC, 0xA2 and 0x8D are the comma, the quote and CR with the high bit set, so a test that
    // drops that bit would take them for special. The pattern is seven long, so it shifts by one
    // place in each group of eight.
    for (std::size_t at = 0; at < len; ++at) high[at] = "\xC3\xA9\xAC+\xA2\xFF\x8D"[at % 7];
    EXPECT_TRUE(plain_csv_bytes(high)) << len;
    for (std::size_t at = 0; at < len; ++at)
      for (char c : {',', '"', '\r', '\n'}) {
        std::string t = high;
        t[at] = c;
        EXPECT_FALSE(plain_csv_bytes(t)) << len << " " << at << " " << int(static_cast<unsigned char>(c));
      }
  }
  EXPECT_TRUE(plain_csv_ascii(""));
  EXPECT_TRUE(plain_csv_bytes(""));
}

class DelimitedFileTest : public testing_db::DbTest {};

TEST_F(DelimitedFileTest, ReaderPassesTheMarkOverAndBoundsARecord) {
  // The first three bytes are the UTF-8 byte order mark; were they kept, the first field would not
  // equal "ID".
  testing_db::write_file(path("A.CSV"), "\xEF\xBB\xBFID,NAME\r\n1,\"caf\xC3\xA9\"\r\n");
  DelimitedReader in(Dialect::rfc4180());
  ASSERT_TRUE(in.open(path("A.CSV")).ok());
  std::vector<std::string_view> fields;
  bool more = false;
  ASSERT_TRUE(in.next(&fields, &more).ok());
  ASSERT_TRUE(more);
  EXPECT_EQ(fields, (std::vector<std::string_view>{"ID", "NAME"}));
  ASSERT_TRUE(in.next(&fields, &more).ok());
  EXPECT_EQ(fields, (std::vector<std::string_view>{"1", "caf\xC3\xA9"}));
  // The end of the file is an ok status with more set to false, not an error.
  ASSERT_TRUE(in.next(&fields, &more).ok());
  EXPECT_FALSE(more);
  EXPECT_EQ(in.consumed(), in.size());

  // A quote never closed over more than the bound is refused, not read into memory whole.
  std::string open_quote = "\"" + std::string(kMaxDelimitedRecord + (2u << 20), 'x');
  // The file is one quote and then the bound plus 2097152 bytes, with no closing quote or line end
  // to finish the record early.
  testing_db::write_file(path("B.CSV"), open_quote);
  DelimitedReader big(Dialect::rfc4180());
  ASSERT_TRUE(big.open(path("B.CSV")).ok());
  // Opening such a file succeeds; the refusal comes from the first read of a record.
  const Status st = big.next(&fields, &more);
  EXPECT_TRUE(st.is_error());
  EXPECT_NE(st.message().find("a record of more than 16 MB"), std::string::npos) << st.message();
}

}  // namespace
}  // namespace qz
