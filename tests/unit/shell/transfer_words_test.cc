// The words after COPY TO's and APPEND FROM's file name: which texts are the added forms, and what
// each clause takes.
#include <gtest/gtest.h>

#include "shell/transfer_forms.h"

namespace qz {
namespace {

using Form = Workspace::TransferForm;

// Each row's text goes through copy_words and is compared clause by clause. A refused text comes
// back as an empty optional, so a row with form false checks nothing further.
TEST(TransferWords, CopyClausesInAnyOrderAndNothingElse) {
  struct Case {
    const char* rest;
    bool form;  // the words are a form of COPY TO
    // The defaults from here down are what a clause not written must leave, so a row naming one
    // clause also checks that the others stayed untouched.
    Form kind = Form::kData;
    char quote = '"';
    std::vector<std::string> fields = {};
    // The condition runs from FOR to the next clause word outside quotes, brackets and
    // parentheses, its own quotes kept: in the row with 'A CSV' and "FIELDS" only the last CSV
    // ends it.
    const char* condition = "";
  } cases[] = {
      {"", true},
      {"   ", true},
      {" CSV", true, Form::kCsv},
      {" DELIMITED", true, Form::kDelimited},
      {" DELI WITH |", true, Form::kDelimited, '|'},
      {" DELIMIT  WITH  ;", true, Form::kDelimited, ';'},
      {" DELIMITED WITH", false},
      {" DELIMITED WITH ||", false},
      {" DELIMITED WITH ,", false},  // the separator
      {" DEL", false},  // fewer than four letters
      {" DELIMITEDS", false},
      {" FIELDS NAME, AGE,CITY ,ZIP", true, Form::kData, '"', {"NAME", "AGE", "CITY", "ZIP"}},
      {" FIEL A CSV", true, Form::kCsv, '"', {"A"}},
      {" FIELDS", false},
      {" FIELDS A,", false},
      {" FIELDS A-B", false},
      {" FOR AGE > 3", true, Form::kData, '"', {}, "AGE > 3"},
      {" FOR NAME = 'A CSV' .AND. X $ \"FIELDS\" CSV", true, Form::kCsv, '"', {}, "NAME = 'A CSV' .AND. X $ \"FIELDS\""},
      {" FOR F(A, [DELIMITED]) FIELDS A", true, Form::kData, '"', {"A"}, "F(A, [DELIMITED])"},
      {" CSV FIELDS B, A FOR B > 1", true, Form::kCsv, '"', {"B", "A"}, "B > 1"},
      {" FOR", false},
      {" FOR A FOR B", true, Form::kData, '"', {}, "A FOR B"},  // FOR ends no condition
      {" CSV CSV", false},
      {" CSV DELIMITED", false},
      {" FIELDS A FIELDS B", false},
      {" SOMETHING", false},
      {" STRU", false},
  };
  for (const Case& c : cases) {
    const std::optional<TransferWords> w = copy_words(c.rest);
    // A wrong verdict has to stop the test here, since the lines below read through w.
    ASSERT_EQ(w.has_value(), c.form) << c.rest;
    if (!w) continue;
    EXPECT_EQ(w->form, c.kind) << c.rest;
    EXPECT_EQ(w->quote, c.quote) << c.rest;
    EXPECT_EQ(w->fields, c.fields) << c.rest;
    EXPECT_EQ(w->condition, c.condition) << c.rest;
  }
}

TEST(TransferWords, AppendTakesOnlyItsForm) {
  EXPECT_EQ(append_words(" CSV")->form, Form::kCsv);
  EXPECT_EQ(append_words(" DELIMITED WITH '")->quote, '\'');
  // APPEND FROM refuses what COPY TO accepts: an empty rest, and FIELDS or FOR beside CSV.
  for (const char* rest : {"", " FIELDS A CSV", " CSV FOR A", " SDF", " CSV X"}) EXPECT_FALSE(append_words(rest)) << rest;
}

}  // namespace
}  // namespace qz
