#include "runtime/value/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace qz {
namespace {

// A few characters each page is known for, both ways (the whole tables are compared with Python's
// codecs by tests/interop/codepages_test.sh).
TEST(CodePage, KnownCharacters) {
  struct Case {
    CodePage page;
    uint8_t byte;
    char32_t ch;
  } cases[] = {
      {CodePage::k437, 0x82, U'é'},   {CodePage::k437, 0xC9, U'╔'},   {CodePage::k850, 0x9B, U'ø'},
      {CodePage::k850, 0x9D, U'Ø'},   {CodePage::k850, 0x8F, U'Å'},   {CodePage::k850, 0xC9, U'╔'},
      {CodePage::k852, 0x9D, U'Ł'},   {CodePage::k852, 0xA5, U'ą'},   {CodePage::k865, 0x9D, U'Ø'},
      {CodePage::k866, 0x80, U'А'},   {CodePage::k866, 0xEF, U'я'},   {CodePage::k1250, 0x8A, U'Š'},
      {CodePage::k1250, 0xF8, U'ř'},  {CodePage::k1251, 0xDF, U'Я'},  {CodePage::k1251, 0x88, U'€'},
      {CodePage::k1252, 0x80, U'€'},  {CodePage::k1252, 0xE9, U'é'},  {CodePage::k1252, 0xD8, U'Ø'},
      {CodePage::kLatin1, 0xFC, U'ü'}, {CodePage::kForeign, 0x82, U'é'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_unicode(c.page, c.byte), c.ch) << codepage_name(c.page) << " " << int(c.byte);
    EXPECT_EQ(from_unicode(c.page, c.ch), c.page == CodePage::kForeign ? std::nullopt : std::optional<uint8_t>(c.byte))
        << codepage_name(c.page) << " " << int(c.byte);
  }
}

// Every byte a page defines comes back from its character; undefined bytes show U+FFFD; the bytes
// below 0x80 look the same in every page. Latin-1 shows 0x80-0x9F as 1252 does but takes none of them.
TEST(CodePage, EveryDefinedByteRoundTrips) {
  for (int p = 0; p < kCodePages; ++p) {
    const CodePage page = static_cast<CodePage>(p);
    if (page == CodePage::kForeign || page == CodePage::kUtf8) continue;  // no character is a byte
    for (int b = 0; b < 256; ++b) {
      const char32_t ch = to_unicode(page, static_cast<uint8_t>(b));
      if (b < 0x80) EXPECT_EQ(ch, to_unicode(CodePage::k437, static_cast<uint8_t>(b)));
      if (ch == 0xFFFD) {
        EXPECT_FALSE(from_unicode(page, ch).has_value());
        continue;
      }
      if (page == CodePage::kLatin1 && b >= 0x80 && b < 0xA0) {
        EXPECT_EQ(ch, to_unicode(CodePage::k1252, static_cast<uint8_t>(b)));
        EXPECT_NE(from_unicode(page, ch), b) << b;
        continue;
      }
      // A PC glyph below 0x20 that the upper half has too (1252's section sign) comes back as that.
      const std::optional<uint8_t> back = from_unicode(page, ch);
      if (b < 0x20 && back && *back >= 0x80) EXPECT_EQ(to_unicode(page, *back), ch);
      else EXPECT_EQ(back, b) << codepage_name(page) << " " << b;
    }
  }
  EXPECT_EQ(to_unicode(CodePage::k1252, 0x81), 0xFFFDu);
  EXPECT_EQ(to_unicode(CodePage::k1250, 0x98), 0xFFFDu);
}

// What may be typed: printable bytes only (a glyph below 0x20 is a control byte in the file), a
// character the upper half has before the PC glyph of the same look, aliases, ASCII alone in Foreign.
TEST(CodePage, TypedBytes) {
  EXPECT_EQ(typed_byte(CodePage::k1252, U'§'), 0xA7);  // not the PC glyph 0x15
  EXPECT_EQ(typed_byte(CodePage::k437, U'§'), std::nullopt);
  EXPECT_EQ(typed_byte(CodePage::k850, U'←'), std::nullopt);
  EXPECT_EQ(typed_byte(CodePage::k850, U'€'), std::nullopt);
  EXPECT_EQ(typed_byte(CodePage::k1252, U'β'), 0xDF);  // meant as the sharp s
  EXPECT_EQ(typed_byte(CodePage::k1252, U'μ'), 0xB5);
  EXPECT_EQ(typed_byte(CodePage::kForeign, U'A'), 'A');
  EXPECT_EQ(typed_byte(CodePage::kForeign, U'é'), std::nullopt);
  EXPECT_EQ(typed_byte(CodePage::kLatin1, U'€'), std::nullopt);
  EXPECT_EQ(typed_byte(CodePage::kLatin1, U'ÿ'), 0xFF);
}

TEST(CodePage, NamesAsFilesAndUsersWriteThem) {
  struct Case {
    const char* text;
    CodePage page;
    const char* name;
  } cases[] = {
      {"1252", CodePage::k1252, "1252"},          {"CP1252", CodePage::k1252, "1252"},
      {"cp 1252", CodePage::k1252, "1252"},       {"ANSI 1252", CodePage::k1252, "1252"},
      {" 1252 \r\n", CodePage::k1252, "1252"},    {"windows-1250", CodePage::k1250, "1250"},
      {"OEM 850", CodePage::k850, "850"},         {"IBM866", CodePage::k866, "866"},
      {"437", CodePage::k437, "437"},             {"CP865", CodePage::k865, "865"},
      {"852", CodePage::k852, "852"},             {"ANSI 1251", CodePage::k1251, "1251"},
      {"ISO-8859-1", CodePage::kLatin1, "ISO-8859-1"}, {"latin1", CodePage::kLatin1, "ISO-8859-1"},
      {"88591", CodePage::kLatin1, "ISO-8859-1"}, {"UTF-8", CodePage::kUtf8, "UTF-8"},
      {"utf8", CodePage::kUtf8, "UTF-8"},         {"65001", CodePage::kUtf8, "UTF-8"},
      {"Big5", CodePage::kForeign, "Big5"},       {"CP1255", CodePage::kForeign, "CP1255"},
      {"8500", CodePage::kForeign, "8500"},       {"a\x01very long name past twenty", CodePage::kForeign, "a?very long name pas"},
  };
  for (const Case& c : cases) {
    const std::optional<NamedCodePage> got = codepage_named(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->page, c.page) << c.text;
    EXPECT_EQ(got->name, c.name) << c.text;
  }
  EXPECT_FALSE(codepage_named("").has_value());
  EXPECT_FALSE(codepage_named(" \r\n").has_value());
}

// Text crossing into a file of another page keeps its characters; one the target lacks becomes '?'.
TEST(CodePage, TranslationBetweenPages) {
  auto across = [](CodePage from, CodePage to, const std::string& utf8) {
    const std::array<uint8_t, 256> t = translation(from, to);
    std::string bytes = of_utf8(from, utf8);
    for (char& c : bytes) c = static_cast<char>(t[static_cast<uint8_t>(c)]);
    return utf8_of(to, bytes);
  };
  EXPECT_EQ(across(CodePage::k850, CodePage::k1252, "Søren Ørsted"), "Søren Ørsted");
  EXPECT_EQ(across(CodePage::k1252, CodePage::k850, "Café Müller €5"), "Café Müller ?5");
  EXPECT_EQ(across(CodePage::k1251, CodePage::k866, "Москва"), "Москва");
  EXPECT_EQ(across(CodePage::k1252, CodePage::k437, "Ørsted"), "?rsted");
  EXPECT_FALSE(translates(CodePage::k850, CodePage::k850));
  EXPECT_FALSE(translates(CodePage::kForeign, CodePage::k1252));  // its bytes mean nothing here
  EXPECT_TRUE(translates(CodePage::k850, CodePage::k1252));
}

TEST(CodePage, Utf8OfEveryPageRoundTrips) {
  std::string all;
  for (int b = 0x20; b < 256; ++b) all += static_cast<char>(b);
  for (CodePage page : {CodePage::k437, CodePage::k850, CodePage::k852, CodePage::k865, CodePage::k866}) {
    EXPECT_EQ(of_utf8(page, utf8_of(page, all)), all) << codepage_name(page);
  }
  EXPECT_EQ(of_utf8(CodePage::k1252, "Caf\xC3\xA9\n\xFF"), "Caf\xE9\n\xFF");  // a stray byte passes as it is
  std::string out;
  EXPECT_EQ(of_utf8_partial(CodePage::k850, "\xC3\xB8\xC3", out), 2u);  // the rest waits for more
  EXPECT_EQ(out, "\x9B");
}

// UTF-8 text as the screen and the keyboard take it: characters of one to four bytes, a byte that
// begins no sequence a character of its own, wide characters two columns, no character cut when text
// is fitted into columns.
TEST(CodePage, Utf8TextIsCutIntoCharacters) {
  struct Unit {
    const char* text;
    int length;
    char32_t ch;
  } units[] = {
      {"A", 1, U'A'},          {"\xC3\xA9x", 2, U'é'},   {"\xE4\xB8\xAD", 3, U'中'},
      {"\xF0\x9F\x98\x80", 4, 0x1F600}, {"\xA9", 1, 0xFFFD},   {"\xC3", 1, 0xFFFD},  // stray, cut short
      {"\xC0\xAF", 1, 0xFFFD},  {"\xED\xA0\x80", 1, 0xFFFD},  // overlong, surrogate
  };
  for (const Unit& u : units) {
    char32_t ch = 0;
    EXPECT_EQ(utf8_unit(u.text, &ch), u.length) << u.text;
    EXPECT_EQ(ch, u.ch) << u.text;
  }
  const std::string text = "D\xC3\xA9j\xC3\xA0 \xE4\xB8\xAD\xE6\x96\x87!";  // "Déjà 中文!"
  EXPECT_EQ(text_columns(CodePage::kUtf8, text), 10u);
  EXPECT_EQ(text_columns(CodePage::k1252, text), text.size());
  EXPECT_EQ(bytes_in_columns(CodePage::kUtf8, text, 6), 7u);   // "Déjà " and not half of 中
  EXPECT_EQ(bytes_in_columns(CodePage::kUtf8, text, 7), 10u);  // "Déjà 中"
  EXPECT_EQ(fit_columns(CodePage::kUtf8, text, 6), "D\xC3\xA9j\xC3\xA0  ");
  EXPECT_EQ(fit_columns(CodePage::kUtf8, "\xC3\xB8", 4), "\xC3\xB8   ");
  EXPECT_EQ(fit_columns(CodePage::k850, "abcdef", 4), "abcd");
  EXPECT_EQ(utf8_of(CodePage::kUtf8, std::string("a\xFF\x01\xCC\x81\0", 6)), "a\uFFFD\u263A\uFFFD ");
  EXPECT_EQ(of_utf8(CodePage::kUtf8, "Ø\xFF"), "Ø\xFF");
}

TEST(CodePage, Utf8IsTypedAsItsSequences) {
  EXPECT_EQ(typed_text(CodePage::kUtf8, U'ø'), "\xC3\xB8");
  EXPECT_EQ(typed_text(CodePage::kUtf8, U'中'), "\xE4\xB8\xAD");
  EXPECT_EQ(typed_text(CodePage::kUtf8, U'a'), "a");
  for (char32_t refused : {char32_t{0x1B}, char32_t{0x85}, char32_t{0xFFFD}, char32_t{0xFFFF}, char32_t{0xFDD0}})
    EXPECT_EQ(typed_text(CodePage::kUtf8, refused), std::nullopt) << static_cast<uint32_t>(refused);
  EXPECT_EQ(typed_text(CodePage::k850, U'ø'), "\x9B");
  EXPECT_EQ(typed_text(CodePage::k850, U'€'), std::nullopt);
  EXPECT_EQ(typed_byte(CodePage::kUtf8, U'ø'), std::nullopt);  // more than a byte
  EXPECT_FALSE(translates(CodePage::kUtf8, CodePage::k1252));  // its characters are not bytes
}

TEST(CodePage, WhatTheBytesSayOfUtf8) {
  EXPECT_EQ(utf8_verdict("plain ASCII"), Utf8Verdict::kAscii);
  EXPECT_EQ(utf8_verdict("De OOo \xC3\xA0 LibreOffice"), Utf8Verdict::kUtf8);
  EXPECT_EQ(utf8_verdict("Caf\xE9"), Utf8Verdict::kNotUtf8);           // 1252's é
  EXPECT_EQ(utf8_verdict("S\x9Bren"), Utf8Verdict::kNotUtf8);          // 850's ø
  EXPECT_EQ(utf8_verdict("\xC3\xA9\xC3"), Utf8Verdict::kNotUtf8);      // cut short
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The upper-case partners a case-blind search compares through: a few letters each page is known
// for, every page's ASCII, capitals and other bytes left as they are, and Foreign's bytes past ASCII
// untouched (they cannot be read as characters).
TEST(CodePage, UpperCaseBytes) {
  struct Case {
    CodePage page;
    uint8_t small, capital;
  } cases[] = {
      {CodePage::k437, 0x87, 0x80},   // ç Ç
      {CodePage::k437, 0x81, 0x9A},   // ü Ü
      {CodePage::k437, 0x91, 0x92},   // æ Æ
      {CodePage::k850, 0x9B, 0x9D},   // ø Ø
      {CodePage::k852, 0xA5, 0xA4},   // ą Ą
      {CodePage::k852, 0x88, 0x9D},   // ł Ł
      {CodePage::k866, 0xA0, 0x80},   // а А
      {CodePage::k866, 0xE0, 0x90},   // р Р
      {CodePage::k1250, 0x9A, 0x8A},  // š Š
      {CodePage::k1251, 0xE0, 0xC0},  // а А
      {CodePage::k1251, 0xB8, 0xA8},  // ё Ё
      {CodePage::k1252, 0xE9, 0xC9},  // é É
      {CodePage::k1252, 0xFF, 0x9F},  // ÿ Ÿ
      {CodePage::kLatin1, 0xFC, 0xDC},  // ü Ü
  };
  for (const Case& c : cases) {
    const auto up = upper_case_bytes(c.page);
    EXPECT_EQ(up[c.small], c.capital) << codepage_name(c.page) << " " << int(c.small);
    EXPECT_EQ(up[c.capital], c.capital) << codepage_name(c.page) << " " << int(c.capital);
  }
  for (int p = 0; p < kCodePages; ++p) {
    const auto up = upper_case_bytes(static_cast<CodePage>(p));
    for (int b = 0; b < 256; ++b) {
      const bool small_ascii = b >= 'a' && b <= 'z';
      if (b < 0x80) EXPECT_EQ(up[b], small_ascii ? b - 0x20 : b) << p << " " << b;
      EXPECT_EQ(up[up[b]], up[b]) << p << " " << b;  // a capital is its own
    }
  }
  const auto foreign = upper_case_bytes(CodePage::kForeign);
  for (int b = 0x80; b < 256; ++b) EXPECT_EQ(foreign[b], b);
  EXPECT_EQ(upper_case_bytes(CodePage::k1252)[0xF7], 0xF7);  // ÷ has no capital
  // UTF-8 by characters, each capital as long as its small letter; a stray byte and 中 as they are.
  std::string folded = "left from before";
  upper_case_utf8("à libre ÿ ő ж ѐ α 中\xFF", folded);
  EXPECT_EQ(folded, "À LIBRE Ÿ Ő Ж Ѐ Α 中\xFF");
  // A sequence cut short is its bytes, what follows folded as it begins: é after a stray lead, a lead
  // before a letter, a lead at the end.
  upper_case_utf8("\xE4\xC3\xA9\xC3" "a\xC3", folded);
  EXPECT_EQ(folded, "\xE4\xC3\x89\xC3" "A\xC3");
}

}  // namespace
}  // namespace qz
