// The command chain: one ordered table of tests on the command line. The first row whose test matches
// cuts its arguments from the line into shell variables (they stay defined afterwards) and runs its
// handler; a handler answers Handled (back to the prompt), Continue (none of its forms matched: the
// walk goes on with the next row) or Quit (end the program). The order of the rows is part of the
// command language.
#pragma once

#include <span>
#include <string_view>

namespace qz {

class Runtime;
class ShellState;

struct Command {
  Runtime& rt;
  ShellState& state;
  std::string_view line;   // QZEXPQZR: 76 characters, upper case, blank-padded
  std::string_view typed{};  // the same line in the case it was typed ("" when there is none: then line)
};

enum class Outcome { Handled, Continue, Quit };

// A row's test, as data: prefix tests compare the first characters, containment tests look anywhere.
struct LineTest {
  enum Kind {
    Prefix,             // first |a| characters are a
    PrefixEither,       // prefix a, or prefix b
    PrefixAndContains,  // prefix a, and b anywhere
    Contains,           // a anywhere
    ContainsBoth,       // a anywhere and b anywhere
    Always,             // the last row
  };
  Kind kind;
  std::string_view a{};
  std::string_view b{};
};

bool matches(const LineTest& test, std::string_view line);

// The number of a row the command language did not have: a form added since, which takes only lines
// that every earlier row lets go on.
inline constexpr int kAddedRow = 0;

struct ChainRow {
  int number;                      // the row's place in the command language, or kAddedRow
  LineTest test;
  void (*cut)(Command&);           // what the row takes from the line; nullptr: nothing
  Outcome (*handler)(Command&);
};

std::span<const ChainRow> command_chain();

// Walks the chain for one line. Returns Handled or Quit.
Outcome dispatch(Command& cmd);

}  // namespace qz
