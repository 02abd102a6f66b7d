/*
 * Expands macros by recursive descent into one shared output string. expand_into copies plain text
 * up to the next '&', then either recurses into the variable's text or copies the reference
 * unchanged. Depth, a budget shared by all the recursive calls, and the output's length each bound
 * the work, and passing any of them throws.
 */
#include "runtime/expr/macro.h"

#include "runtime/expr/lexer.h"
#include "runtime/value/text.h"
#include "runtime/vars/memvars.h"

namespace qz {

namespace {

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// Bounds the work of one expansion: variables that expand into many empty macros could otherwise make
// exponentially many substitutions without the text growing.
constexpr int kMaxSubstitutions = 4096;

void expand_into(std::string& out, std::string_view text, const MemVars& vars, int depth, int& budget) {
  // The outermost call is depth 0 and also spends one unit of the budget.
  if (depth > kMaxMacroDepth || --budget < 0) throw CompileError{ErrorKind::NestingTooDeep, "&"};
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) amp = text.size();
    out.append(text.substr(i, amp - i));
    i = amp;
    if (i >= text.size()) break;
    std::size_t j = i + 1;
    if (j < text.size() && name_start(text[j])) {
      while (j < text.size() && name_char(text[j])) ++j;
      const Value* v = vars.find(text.substr(i + 1, j - i - 1));
      if (v && v->is_text()) {
        // The value is scanned on its own, not joined to what follows. With X = "&", the text
        // "&X.Y" becomes "&Y", and that new reference is not expanded.
        expand_into(out, v->str(), vars, depth + 1, budget);
        if (j < text.size() && text[j] == '.') ++j;
        i = j;
      } else {
        out.append(text.substr(i, j - i));
        i = j;
      }
    } else {
      out.push_back('&');
      ++i;
    }
    // out is shared with the nested calls, so this measures the whole result so far, not just this
    // level's part.
    if (out.size() > kMaxTextLength) throw CompileError{ErrorKind::StringTooLong, "&"};
  }
  if (out.size() > kMaxTextLength) throw CompileError{ErrorKind::StringTooLong, "&"};
}

}  // namespace

bool has_macro(std::string_view text) { return text.find('&') != std::string_view::npos; }

std::string expand_macros(std::string_view text, const MemVars& vars) {
  std::string out;
  out.reserve(text.size());
  int budget = kMaxSubstitutions;
  expand_into(out, text, vars, 0, budget);
  return out;
}

}  // namespace qz
