// The memo editor's text and layout: the wrap rules on fixed cases, then random edits laid out
// incrementally against the rules applied from scratch.
#include "runtime/console/memoedit_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qz::memo {
namespace {

// Where the rows start by the rules, laid out from scratch.
std::vector<std::size_t> rules_starts(std::string_view t, std::size_t w) {
  std::vector<std::size_t> starts{0};
  std::size_t s = 0;
  for (;;) {
    const std::size_t nl = t.find('\n', s);
    const std::size_t para_end = nl == std::string_view::npos ? t.size() : nl;
    std::size_t e;
    if (para_end - s + 1 <= w) {  // rule 1
      if (nl == std::string_view::npos) return starts;  // rule 3
      e = nl + 1;
    } else {
      const std::size_t blank = t.substr(s, w).rfind(' ');  // rule 2
      e = blank == std::string_view::npos ? s + w : s + blank + 1;
    }
    starts.push_back(e);
    s = e;
  }
}

// Where the layout's rows start, up to row upto.
std::vector<std::size_t> layout_starts(WrappedText& wt, std::size_t upto = SIZE_MAX) {
  std::vector<std::size_t> starts;
  for (std::size_t r = 0; r <= upto && wt.has_row(r); ++r) starts.push_back(wt.row_start(r));
  return starts;
}

// Each row as the bytes it covers ('\n' included).
std::vector<std::string> rows_of(std::string_view t, const std::vector<std::size_t>& starts) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < starts.size(); ++i)
    rows.emplace_back(t.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : t.size()) - starts[i]));
  return rows;
}

TEST(MemoLayout, WrapRules) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> rows;
  } cases[] = {
      {"", 10, {""}},
      {"abc", 10, {"abc"}},
      {"a\n", 10, {"a\n", ""}},
      {"a\nb", 10, {"a\n", "b"}},
      {"\n\n", 10, {"\n", "\n", ""}},
      // The cursor after a paragraph needs a cell: nine characters fit a width of 10, ten do not.
      {"abcdefghi", 10, {"abcdefghi"}},
      {"abcdefghij", 10, {"abcdefghij", ""}},
      {"abcdefghi\nx", 10, {"abcdefghi\n", "x"}},
      {"abcd efghi\nx", 10, {"abcd ", "efghi\n", "x"}},
      // A row ends after its last blank; the blank stays on the row.
      {"aaaa bbbb cccc dddd", 10, {"aaaa bbbb ", "cccc dddd"}},
      {"aaa bbbbbb cc", 10, {"aaa ", "bbbbbb cc"}},
      {"aaaa      bbbb", 10, {"aaaa      ", "bbbb"}},
      // A word longer than the window is cut.
      {"abcdefghijklmno", 10, {"abcdefghij", "klmno"}},
      {"ab abcdefghijklmno", 10, {"ab ", "abcdefghij", "klmno"}},
      {"abcdefghijklmnopqrst", 10, {"abcdefghij", "klmnopqrst", ""}},
      // Width 1: a cell per row, a paragraph end on a row of its own.
      {"ab\nc", 1, {"a", "b", "\n", "c", ""}},
  };
  for (const Case& c : cases) {
    WrappedText wt(c.text, c.width);
    EXPECT_EQ(rows_of(c.text, layout_starts(wt)), c.rows) << '"' << c.text << "\" at " << c.width;
    EXPECT_EQ(rows_of(c.text, rules_starts(c.text, static_cast<std::size_t>(c.width))), c.rows) << c.text;
  }
}

TEST(MemoLayout, RowsOfOffsetsAndTheirLastPlace) {
  WrappedText wt("aaaa bbbb cccc\nxy\n", 10);  // rows "aaaa bbbb ", "cccc\n", "xy\n", ""
  struct Case {
    std::size_t offset, row;
  } cases[] = {{0, 0}, {9, 0}, {10, 1}, {14, 1}, {15, 2}, {17, 2}, {18, 3}};
  for (const Case& c : cases) EXPECT_EQ(wt.row_of(c.offset), c.row) << c.offset;
  const std::size_t last[] = {9, 14, 17, 18};  // the blank, the two line ends, the end of the text
  for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(wt.row_last(r), last[r]) << r;
  std::string bytes;
  wt.row_bytes(1, bytes);
  EXPECT_EQ(bytes, "cccc");
}

// Random edits, each laid out incrementally, against the rules applied to the whole new text. Half
// the checks look at the rows near the change only, so that edits also meet a layout that is not
// laid out to the end.
TEST(MemoLayout, IncrementalLayoutMatchesTheRules) {
  struct Start {
    const char* name;
    std::string text;
    int width;
    const char* alphabet;  // what insertions are made of
  };
  std::string words, lines;
  for (int i = 0; i < 600; ++i) words += "word ";
  for (int i = 0; i < 300; ++i) lines += "line of text\n";
  const Start starts[] = {
      {"empty, width 10", "", 10, "ab  \n"},
      {"prose, width 7", "the quick brown fox jumps over the lazy dog", 7, "abc d e  \n"},
      {"one long paragraph, width 12", words, 12, "xy "},
      {"lines, width 8", lines, 8, "ab \n"},
      {"no blanks, width 5", std::string(500, 'q'), 5, "qqqq "},
      {"width 1", "a b\nc", 1, "a \n"},
      {"wide, width 60", words + lines, 60, "abcdef  \n"},
  };
  for (const Start& st : starts) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(st.name) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::string model = st.text;
      WrappedText wt(model, st.width);
      const std::string alphabet = st.alphabet;
      for (int step = 0; step < 300; ++step) {
        const std::size_t pos = model.empty() ? 0 : rng() % (model.size() + 1);
        const std::size_t removed = rng() % 3 == 0 ? std::min<std::size_t>(rng() % 20, model.size() - pos) : 0;
        std::string inserted;
        const std::size_t n = rng() % 4 == 0 ? rng() % 15 : (removed ? 0 : 1);
        for (std::size_t i = 0; i < n; ++i) inserted += alphabet[rng() % alphabet.size()];
        wt.replace(pos, removed, inserted);
        model.replace(pos, removed, inserted);
        ASSERT_EQ(wt.size(), model.size());
        const std::vector<std::size_t> want = rules_starts(model, static_cast<std::size_t>(st.width));
        if (step % 2 == 0) {
          const std::size_t near = wt.row_of(pos) + 3;
          const std::vector<std::size_t> got = layout_starts(wt, near);
          ASSERT_EQ(got.size(), std::min(want.size(), near + 1)) << "step " << step;
          ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "step " << step;
        } else {
          ASSERT_EQ(layout_starts(wt), want) << "step " << step;
          ASSERT_TRUE(wt.complete());
        }
      }
      EXPECT_EQ(wt.text().str(), model);
    }
  }
}

// A change lays out a bounded number of rows, however long the text: where the rows converge at
// once (lines) the layout stays whole; where every row moves (one long paragraph of equal words) it
// is followed for kReflowAhead rows and the rest laid out when asked for.
TEST(MemoLayout, AChangeLaysOutABoundedNumberOfRows) {
  std::string words;
  for (int i = 0; i < 200000; ++i) words += "word ";  // 1,000,000 bytes, one paragraph
  WrappedText para(words, 60);
  para.last_row();
  para.replace(0, 0, "x");
  EXPECT_FALSE(para.complete());
  EXPECT_LE(para.rows_known(), WrappedText::kReflowAhead + 2);
  EXPECT_EQ(layout_starts(para), rules_starts("x" + words, 60));

  std::string lines;
  for (int i = 0; i < 50000; ++i) lines += "some words on a line of its own\n";
  WrappedText wt(lines, 20);
  wt.last_row();
  const std::size_t middle = lines.size() / 2;
  wt.replace(middle, 0, "more ");
  EXPECT_TRUE(wt.complete());
  EXPECT_EQ(layout_starts(wt), rules_starts(lines.substr(0, middle) + "more " + lines.substr(middle), 20));
  wt.replace(middle, 5, "");
  EXPECT_TRUE(wt.complete());
  EXPECT_EQ(layout_starts(wt), rules_starts(lines, 20));
}

}  // namespace
}  // namespace qz::memo
