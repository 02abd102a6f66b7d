// Letter case and trimming, the one home for names, words and texts: ASCII letters only, so that a
// code-page byte above 127 keeps its value whatever locale the terminal was started in.
#include "runtime/value/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "runtime/db/dbf.h"
#include "runtime/db/table.h"
#include "runtime/db/workspace.h"
#include "runtime/os/files.h"
#include "runtime/vars/memvars.h"
#include "unit/db/db_fixture.h"

namespace qz {
namespace {

TEST(Text, LetterCaseChangesAsciiLettersOnly) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string up = upper(all), down = lower(all);
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool small = b >= 'a' && b <= 'z', capital = b >= 'A' && b <= 'Z';
    const char want_up = small ? static_cast<char>(b - 32) : c;
    const char want_down = capital ? static_cast<char>(b + 32) : c;
    EXPECT_EQ(ascii_upper(c), want_up) << b;
    EXPECT_EQ(ascii_lower(c), want_down) << b;
    EXPECT_EQ(up[static_cast<std::size_t>(b - 1)], want_up) << b;
    EXPECT_EQ(down[static_cast<std::size_t>(b - 1)], want_down) << b;
  }
  EXPECT_TRUE(equal_ignoring_case("Customer.Dbf", "CUSTOMER.dbf"));
  EXPECT_FALSE(equal_ignoring_case("\x84", "\x8E"));  // 437's a-umlaut and A-umlaut are other bytes
  EXPECT_FALSE(equal_ignoring_case("ABC", "ABCD"));
  EXPECT_FALSE(equal_ignoring_case("A[", "a{"));  // only letters pair up
}

TEST(Text, TrimmingTakesBlanksOnly) {
  struct Case {
    std::string_view s, left, right, both;
  } cases[] = {
      {"  A B  ", "A B  ", "  A B", "A B"},
      {"", "", "", ""},
      {"    ", "", "", ""},
      {"\tA\t", "\tA\t", "\tA\t", "\tA\t"},  // tabs are no blanks
      {"X", "X", "X", "X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ltrim(c.s), c.left) << '"' << c.s << '"';
    EXPECT_EQ(rtrim(c.s), c.right) << '"' << c.s << '"';
    EXPECT_EQ(trim(c.s), c.both) << '"' << c.s << '"';
  }
}

// Under a locale in which the C library's toupper turns 0xE4 into 0xC4 (a-umlaut in ISO-8859-1; in
// code page 437 they are a sigma and a frame piece), every name the system upper-cases or compares
// ignoring case keeps its bytes. The locale is made with localedef when the system has none.
class UnderALatin1Locale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* base = std::getenv("QZ_TEST_TMP");
    const std::string dir = (base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
                            "/locale-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f ISO-8859-1 " + dir + "/" + kLocale + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      return;
    }
    if (const char* was = std::getenv("LOCPATH")) locpath_was_ = was;
    ::setenv("LOCPATH", dir.c_str(), 1);
    locale_dir_ = dir;
  }
  static void TearDownTestSuite() {
    if (locale_dir_.empty()) return;
    if (locpath_was_) ::setenv("LOCPATH", locpath_was_->c_str(), 1);
    else ::unsetenv("LOCPATH");
    std::error_code ec;
    std::filesystem::remove_all(locale_dir_, ec);
  }
  void SetUp() override {
    if (!std::setlocale(LC_CTYPE, kLocale) || std::toupper(0xE4) != 0xC4) {
      std::setlocale(LC_CTYPE, "C");
      GTEST_SKIP() << "no ISO-8859-1 locale can be made here";
    }
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

  static constexpr const char* kLocale = "de_DE.ISO-8859-1";
  static inline std::string locale_dir_;
  static inline std::optional<std::string> locpath_was_;
  std::string dir = testing_db::scratch_dir();
};

TEST_F(UnderALatin1Locale, NamesKeepTheirBytes) {
  EXPECT_EQ(upper("\xE4x"), "\xE4X");
  EXPECT_FALSE(equal_ignoring_case("\xE4", "\xC4"));

  // Memory variables: two names that differ in a code-page byte are two variables.
  MemVars vars;
  vars.assign("\xE4", Value::text("sigma"));
  EXPECT_EQ(vars.find("\xC4"), nullptr);
  ASSERT_NE(vars.find("\xE4"), nullptr);

  // File names: the default alias, and the case-insensitive match of a name typed.
  std::ofstream(dir + "/\xE4.txt") << "x";
  EXPECT_EQ(base_name_upper(dir + "/\xE4.dbf"), "\xE4");
  Settings s;
  s.default_dir = dir;
  EXPECT_FALSE(find_file("\xC4", ".TXT", s).has_value());
  EXPECT_EQ(find_file("\xE4", ".TXT", s), dir + "/\xE4.txt");

  // A field name as the file's header holds it, and an alias given to USE.
  ASSERT_TRUE(Table::create(dir + "/F.DBF", {{"N", 'C', 1, 0}}, CodePageMark{}).ok());
  {
    std::fstream f(dir + "/F.DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 + 1);  // the first descriptor's name, after its "N"
    f.put('\xE4');
  }
  Workspace ws(s);
  ASSERT_TRUE(ws.use("F", OpenMode::Default, "a\xE4").ok());
  EXPECT_EQ(ws.current().field(0).name, "N\xE4");
  EXPECT_EQ(ws.current().alias(), "A\xE4");
  EXPECT_EQ(ws.current().field_index("n\xE4"), 0);
  EXPECT_EQ(ws.current().field_index("N\xC4"), -1);

  // A new field's name is ASCII letters, digits and '_' whatever the locale calls a letter (the
  // locale's isalpha takes 0xE4; other programs' readers of the header would not).
  EXPECT_NE(field_name_fault("\xE4X"), "");
  EXPECT_NE(field_name_fault("A\xE4"), "");
  EXPECT_EQ(field_name_fault("A_1"), "");
}

}  // namespace
}  // namespace qz
