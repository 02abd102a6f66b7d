#include "shell/scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/value/text.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

// A scope as one line of text, to compare: the values, then each clause given.
std::string shape(const std::optional<Scope>& s) {
  if (!s) return "none";
  std::string out = "[";
  for (std::size_t i = 0; i < s->values.size(); ++i) out += (i ? "|" : "") + s->values[i];
  out += "]";
  if (s->given & kFor) out += " FOR<" + s->for_text + ">";
  if (s->given & kWhile) out += " WHILE<" + s->while_text + ">";
  if (s->given & kNext) out += " NEXT<" + s->next_text + ">";
  if (s->all) out += " ALL";
  if (s->off) out += " OFF";
  for (const std::string& t : s->to) out += " TO<" + t + ">";
  return out;
}

// The clause words are cut only at the top level: inside a literal, parentheses, brackets or after an
// alias they belong to the expression; a form that is not this shape is none, so that the command's
// row lets the line go on.
TEST(Scope, ClausesAreCutAtTheTopLevelOnly) {
  constexpr unsigned kListing = kFor | kWhile | kNext | kAll | kOff;
  constexpr unsigned kTotals = kFor | kWhile | kNext | kAll | kTo;
  struct Case {
    const char* text;
    unsigned allowed;
    const char* shape;
  } cases[] = {
      {"NAME, AGE", kListing, "[NAME|AGE]"},
      {"NAME FOR AGE > 60", kListing, "[NAME] FOR<AGE > 60>"},
      {"NAME, 'A, B FOR C', SUBSTR(NAME, 1, 2) FOR X $ 'FOR'", kListing,
       "[NAME|'A, B FOR C'|SUBSTR(NAME, 1, 2)] FOR<X $ 'FOR'>"},
      {"A[1, 2], B WHILE C", kListing, "[A[1, 2]|B] WHILE<C>"},
      {"FOR->NAME FOR FOR->AGE > 1", kListing, "[FOR->NAME] FOR<FOR->AGE > 1>"},  // an alias named FOR
      {"FORMAT, OFFSET NEXT 5 OFF", kListing, "[FORMAT|OFFSET] NEXT<5> OFF"},  // words that only begin so
      {"ALL NAME, AGE OFF", kListing, "[NAME|AGE] ALL OFF"},
      {"FOR AGE > 1", kListing, "[] FOR<AGE > 1>"},
      {"", kTotals, "[]"},
      {"FOR AGE > 1 TO N", kTotals, "[] FOR<AGE > 1> TO<N>"},
      {"A, B TO X, Y", kTotals, "[A|B] TO<X> TO<Y>"},
      {"NAME FOR A FOR B", kListing, "none"},   // a clause twice
      {"NAME TO X", kListing, "none"},          // a clause the command does not take
      {"NAME, , AGE", kListing, "none"},        // a value left out
      {", AGE", kListing, "none"},
      {"NAME FOR", kListing, "none"},           // a clause without its text
      {"NAME FOR A, B", kListing, "none"},      // a comma after a condition
      {"NAME OFF AGE", kListing, "none"},       // values after a clause
      {"NAME 'OPEN", kListing, "none"},         // a literal that does not end
      {"TO", kTotals, "none"},
  };
  test::ShellHarness h;
  for (const Case& c : cases) EXPECT_EQ(shape(cut_scope(h.rt, c.text, c.allowed)), c.shape) << c.text;
}

}  // namespace
}  // namespace qz
