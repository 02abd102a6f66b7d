// Keys for scripting the headless terminal, written as a list: text parts give one key per byte
// ('\r' is Enter), numbers are key codes.
#pragma once

#include <initializer_list>
#include <vector>

namespace qz::test {

struct K {
  std::vector<int> codes;
  K(const char* text) {  // NOLINT: implicit on purpose, for the tables
    for (const char* p = text; *p; ++p) codes.push_back(static_cast<unsigned char>(*p));
  }
  K(int code) : codes{code} {}  // NOLINT
};
// A key that answers a question that ignores what was typed ahead (the error report): the rigs
// script it with HeadlessTerminal::answer().
constexpr int kAnswerMark = 1 << 28;
constexpr int answer(int code) { return kAnswerMark | code; }
// Scripts one key of a list, an answer as an answer.
template <typename Terminal>
void script_key(Terminal& term, int code) {
  if (code & kAnswerMark) term.answer(code & ~kAnswerMark);
  else term.key(code);
}

inline std::vector<int> keys(std::initializer_list<K> parts) {
  std::vector<int> out;
  for (const K& k : parts) out.insert(out.end(), k.codes.begin(), k.codes.end());
  return out;
}

}  // namespace qz::test
