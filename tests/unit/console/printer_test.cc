/*
 * Drives a Printer against spool files in a scratch directory and compares the exact bytes
 * written. Each test that reads its spool back does so after the printer's block has closed, so no
 * Printer still holds the file. Together the tests pin down how a move of the print head becomes
 * line ends, blanks, a bare carriage return or a form feed.
 */
#include "runtime/console/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qz {
namespace {

namespace fs = std::filesystem;

class PrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("QZ_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string tmpl = (root / "printer-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and tmpl
    // holds the real directory name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(PrinterTest, PositionedOutputMovesTheHead) {
  const fs::path spool = dir_ / "out.prn";
  {
    Printer p(spool.string());
    EXPECT_TRUE(p.say(2, 5, "abc"));
    EXPECT_EQ(p.row(), 2);
    EXPECT_EQ(p.col(), 8);
    EXPECT_TRUE(p.say(2, 10, "d"));  // further right on the same row: blanks
    EXPECT_TRUE(p.say(2, 0, "e"));   // further left: back to the margin first
    EXPECT_TRUE(p.say(3, 1, "f"));
    EXPECT_TRUE(p.say(1, 0, "g"));   // a row above the head: a new page
    EXPECT_TRUE(p.line("h"));
    EXPECT_TRUE(p.eject());
    EXPECT_EQ(p.row(), 0);
    EXPECT_EQ(p.col(), 0);
  }
  // From the top, row 2 column 5 costs two line ends and five blanks. Going back to row 1 costs a
  // form feed, then one line end counted from row 0.
  EXPECT_EQ(slurp(spool), "\r\n\r\n     abc  d\re\r\n f\f\r\ngh\r\n\f");
}

TEST_F(PrinterTest, SpoolNamedByTheEnvironmentAndAppended) {
  const fs::path spool = dir_ / "spool.txt";
  const char* old = std::getenv("QZRIX_PRINTER");
  // The value is copied because setenv may invalidate the pointer; afterwards old only tells
  // whether the variable was set.
  std::string saved = old ? old : "";
  setenv("QZRIX_PRINTER", spool.c_str(), 1);
  {
    Printer p;
    EXPECT_TRUE(p.write("one"));
    EXPECT_EQ(p.path(), spool.string());
  }
  {
    Printer p;
    EXPECT_TRUE(p.eject());
  }
  if (old) setenv("QZRIX_PRINTER", saved.c_str(), 1);
  else unsetenv("QZRIX_PRINTER");
  EXPECT_EQ(slurp(spool), "one\f");
}

TEST_F(PrinterTest, FarAndNegativePositions) {
  const fs::path spool = dir_ / "far.prn";
  {
    Printer p(spool.string());
    EXPECT_TRUE(p.say(1500, 1200, "x"));
    EXPECT_TRUE(p.say(-4, -9, "y"));  // counts as row 0: above the head, so a new page
  }
  const std::string out = slurp(spool);
  // 3000 bytes of line ends, 1200 blanks, then x, the form feed and y: 4203.
  EXPECT_EQ(out.size(), 1500u * 2 + 1200 + 1 + 1 + 1);
  EXPECT_EQ(out.substr(3000, 3), "   ");
  EXPECT_EQ(out.substr(out.size() - 3), "x\fy");
}

TEST_F(PrinterTest, UnwritableSpoolFailsWithoutThrowing) {
  Printer p((dir_ / "missing" / "dir" / "out.prn").string());
  EXPECT_FALSE(p.say(1, 1, "x"));
  EXPECT_FALSE(p.eject());
}

}  // namespace
}  // namespace qz
