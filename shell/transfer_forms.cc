/*
 * Reads the clauses after the file name in COPY TO and APPEND FROM, and words the messages about
 * how the transfer went. One parser, words_of, serves both commands: it takes a word, finds its
 * clause and lets that clause's reader move the position on past its own text. Text that does not
 * fit gives nullopt and no message. After the transfer, say_transfer turns the counts into texts
 * for the message row or for the listing. Keywords and field names are matched in capitals only.
 */
#include "shell/transfer_forms.h"

#include "runtime/console/console.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/messages.h"

namespace qz {

namespace {

struct TransferTexts {
  std::string_view copy_stopped = "Copy stopped by Esc...";
  std::string_view append_stopped = "Append stopped by Esc...";
  std::string_view copied = " copied";
  std::string_view appended = " appended";
  std::string_view record = " record";
  std::string_view records = " records";
  std::string_view column = "Column ";
  std::string_view columns = "Columns ";
  std::string_view matches = " matches no field...Skipped";
  std::string_view match = " match no field...Skipped";
  std::string_view more = " more";
  std::string_view value_unfit = " value did not fit its field...Stored cut or blank";
  std::string_view values_unfit = " values did not fit their fields...Stored cut or blank";
  // The count goes before the first part; an append names the file's page after it.
  std::string_view character = " character had no equivalent in ";
  std::string_view characters = " characters had no equivalent in ";
  std::string_view code_page = "code page ";
  std::string_view utf8 = "UTF-8";
  std::string_view stored = "...Stored as ?";
  std::string_view written = "...Written as ?";
};
constexpr TransferTexts kSay;

// The words of the clauses.
struct Keywords {
  std::string_view for_ = "FOR";
  std::string_view csv = "CSV";
  std::string_view with = "WITH";
  std::string_view fields = "FIELDS";
  std::string_view delimited = "DELIMITED";
};
constexpr Keywords kWords;
// FOR and CSV are shorter than this and are compared whole.
constexpr std::size_t kShortest = 4;  // the letters a cut keyword keeps at least
constexpr std::size_t kWidth = 79;    // a message from column 1

// The word at pos (blanks skipped first): its start and end.
struct Word {
  std::size_t begin, end;
};
// At the end of the text begin and end both equal its size, which callers use to see that no word
// is left.
Word word_from(std::string_view s, std::size_t pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  std::size_t end = pos;
  while (end < s.size() && s[end] != ' ') ++end;
  return {pos, end};
}

// The keyword or one of its cuts of at least four letters.
bool cut_of(std::string_view word, std::string_view keyword) {
  // FIEL, FIELD and FIELDS all match FIELDS; FIE is too short and FIELDSX too long.
  return word.size() >= kShortest && word.size() <= keyword.size() && keyword.substr(0, word.size()) == word;
}

enum class Clause { kNone, kFields, kFor, kDelimited, kCsv };
Clause clause_of(std::string_view word) {
  if (cut_of(word, kWords.fields)) return Clause::kFields;
  if (cut_of(word, kWords.delimited)) return Clause::kDelimited;
  if (word == kWords.for_) return Clause::kFor;
  if (word == kWords.csv) return Clause::kCsv;
  return Clause::kNone;
}

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// FIELDS' names from pos: a name, then ", name" as often as a comma follows. False without a name.
bool field_list(std::string_view s, std::size_t* pos, std::vector<std::string>* names) {
  std::size_t p = *pos;
  while (true) {
    while (p < s.size() && s[p] == ' ') ++p;
    const std::size_t from = p;
    while (p < s.size() && name_char(s[p])) ++p;
    // Catches an empty list as well as a comma with no name after it, as in "A," or "A,,B".
    if (p == from) return false;
    names->emplace_back(s.substr(from, p - from));
    // Looks past blanks for a comma without moving p, so "A , B" is one list, while in "A CSV" the
    // position stays right after A.
    std::size_t q = p;
    while (q < s.size() && s[q] == ' ') ++q;
    if (q == s.size() || s[q] != ',') break;
    p = q + 1;
  }
  // The list ends before a blank or the end, never inside a word.
  if (p < s.size() && s[p] != ' ') return false;
  *pos = p;
  return true;
}

// FOR's condition from pos: up to the first word outside quotes and brackets that begins a clause.
std::string condition_text(std::string_view s, std::size_t* pos) {
  std::size_t p = *pos;
  // Holds the mark that opened the literal, so the other kind of quote inside it is plain text. A
  // literal that is never closed runs to the end of the text.
  char quote = 0;
  int depth = 0;
  for (; p < s.size(); ++p) {
    const char c = s[p];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    else if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    else if (c == ' ' && depth == 0) {
      // A blank outside quotes and brackets may stand before a clause, so the word after it is
      // checked. In NAME = 'A CSV' CSV the first CSV is inside the literal and stays in the
      // condition, and the second ends it. The position is left on the blank, where words_of goes
      // on reading.
      const Word w = word_from(s, p);
      const Clause next = clause_of(s.substr(w.begin, w.end - w.begin));
      // A second FOR does not end the condition; it stays in its text.
      if (next != Clause::kNone && next != Clause::kFor) break;
    }
  }
  const std::string text(trim(s.substr(*pos, p - *pos)));
  *pos = p;
  return text;
}

// The clauses may come in any order, but each at most once, and CSV and DELIMITED exclude each
// other. FIELDS and FOR belong to copying alone.
std::optional<TransferWords> words_of(std::string_view rest, bool copying) {
  TransferWords out;
  bool fields = false, condition = false, form = false;
  std::size_t pos = 0;
  while (true) {
    const Word w = word_from(rest, pos);
    if (w.begin == rest.size()) break;
    const std::string_view word = rest.substr(w.begin, w.end - w.begin);
    pos = w.end;
    switch (clause_of(word)) {
      case Clause::kNone: return std::nullopt;
      case Clause::kFields:
        if (!copying || fields) return std::nullopt;
        fields = true;
        if (!field_list(rest, &pos, &out.fields)) return std::nullopt;
        break;
      case Clause::kFor:
        if (!copying || condition) return std::nullopt;
        condition = true;
        out.condition = condition_text(rest, &pos);
        // Reached by FOR at the end of the text and by FOR directly before another clause, as in
        // FOR CSV.
        if (out.condition.empty()) return std::nullopt;
        break;
      case Clause::kCsv:
        if (form) return std::nullopt;
        form = true;
        out.form = Workspace::TransferForm::kCsv;
        break;
      case Clause::kDelimited: {
        if (form) return std::nullopt;
        form = true;
        out.form = Workspace::TransferForm::kDelimited;
        const Word with = word_from(rest, pos);
        // WITH is optional: without it pos still stands after DELIMITED, the quote keeps its
        // default, and the next word is read as a clause.
        if (rest.substr(with.begin, with.end - with.begin) != kWords.with) break;
        const Word c = word_from(rest, with.end);
        // The length is tested first, so a WITH at the very end of the text is refused before any
        // character is read. A longer word is refused too.
        if (c.end - c.begin != 1 || rest[c.begin] == ',') return std::nullopt;  // a quote, not the separator
        out.quote = rest[c.begin];
        pos = c.end;
        break;
      }
    }
  }
  // An append without a form is not handled by these words; a copy may have none, and even an
  // empty rest is valid for it.
  if (!copying && !form) return std::nullopt;
  return out;
}

// Only 1 takes the singular, so a copy stopped at once says "0 records copied".
std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + std::string(n == 1 ? one : many);
}

// "Columns A, B match no field...Skipped", as many names as the row holds ("..., 3 more").
std::string unknown_columns_text(const std::vector<std::string>& names) {
  const bool one = names.size() == 1;
  const std::string_view tail = one ? kSay.matches : kSay.match;
  // The closing count of names left out, or nothing when none are.
  auto more = [](std::size_t n) { return n ? ", " + std::to_string(n) + std::string(kSay.more) : std::string(); };
  std::string text(one ? kSay.column : kSay.columns);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string next = (i ? ", " : "") + names[i];
    // A name is added only if the count of those after it and the closing words still fit, so
    // there is room for that count when the next name does not. The first name is written however
    // long it is. With five names and room for two, the text goes on with ", 3 more".
    if (i > 0 && text.size() + next.size() + more(names.size() - i - 1).size() + tail.size() > kWidth) {
      text += more(names.size() - i);
      break;
    }
    text += next;
  }
  return text + std::string(tail);
}

}  // namespace

std::optional<TransferWords> copy_words(std::string_view rest) { return words_of(rest, true); }
std::optional<TransferWords> append_words(std::string_view rest) { return words_of(rest, false); }

// True means stop. The function keeps a reference to the console, so it must not outlive the
// runtime.
std::function<bool()> escape_stops(Runtime& rt) {
  return [&con = rt.console()] { return con.escape_typed(); };
}

// Several of these can be true of one transfer, so the texts are collected first, starting with
// the stop. With row_taken they are written as lines of output instead of on the message row.
void say_transfer(Runtime& rt, const Workspace::TransferCounts& counts, bool copying, bool row_taken) {
  std::vector<std::string> texts;
  if (counts.stopped)
    texts.push_back(std::string(copying ? kSay.copy_stopped : kSay.append_stopped) +
                    counted(counts.records, kSay.record, kSay.records) +
                    std::string(copying ? kSay.copied : kSay.appended));
  if (!counts.unknown_columns.empty()) texts.push_back(unknown_columns_text(counts.unknown_columns));
  if (counts.unfit) texts.push_back(counted(counts.unfit, kSay.value_unfit, kSay.values_unfit));
  if (counts.unconverted) {
    // A copy writes UTF-8, while an append stores in the current file's code page, so that page is
    // named in the message.
    const std::string into = copying ? std::string(kSay.utf8) + std::string(kSay.written)
                                     : std::string(kSay.code_page) + rt.db().current().codepage().name +
                                           std::string(kSay.stored);
    texts.push_back(counted(counts.unconverted, kSay.character, kSay.characters) + into);
  }
  if (!row_taken) return say_several(rt, texts);
  for (const std::string& t : texts) rt.console().qout(t);
}

}  // namespace qz
