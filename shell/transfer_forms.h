// What COPY TO and APPEND FROM share: the words after the file's name in their added forms, the Esc
// that ends a transfer between records, and what a transfer says when it is done.
//
// The added forms, in the words after the name (blanks between words, as many as typed):
//   COPY TO name [FIELDS a, b ...] [FOR condition] [DELIMITED [WITH c] | CSV]
//   APPEND FROM name DELIMITED [WITH c] | CSV
// Each clause at most once, COPY's in any order. FIELDS and DELIMITED may be cut to their first four
// letters or more; WITH takes one character other than the comma (the quote of the text fields). The condition runs to the
// first word outside quotes and brackets that begins another clause (FIELDS, DELIMITED or their cut
// forms, CSV) or to the end of the line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/workspace.h"

namespace qz {

class Runtime;

struct TransferWords {
  Workspace::TransferForm form = Workspace::TransferForm::kData;
  char quote = '"';
  std::vector<std::string> fields;
  std::string condition;  // "" for none
};
// The words after COPY TO's name, or after APPEND FROM's; nullopt unless they are exactly the form
// (APPEND FROM's needs DELIMITED or CSV and takes nothing else).
std::optional<TransferWords> copy_words(std::string_view rest);
std::optional<TransferWords> append_words(std::string_view rest);

// Between records: true once an Esc was typed (it is taken from the keys typed ahead).
std::function<bool()> escape_stops(Runtime& rt);

// What a copy (copying true) or an append tells when it is done: that Esc ended it and how many
// records it did, the CSV columns it skipped, the values stored cut or blank, the characters the
// other side's code page lacks; the first of these on row 24, the others above the prompt, all of
// them there when row 24 holds a message already (row_taken). Nothing when there is nothing to tell.
void say_transfer(Runtime& rt, const Workspace::TransferCounts& counts, bool copying, bool row_taken = false);

}  // namespace qz
