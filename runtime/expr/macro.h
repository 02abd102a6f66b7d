// Macro substitution: "&name" in a text is replaced by the value of the memory variable name when it
// holds text; a period right after the name is consumed ("&XDBFQZR..TMP" with XDBFQZR = "A" gives
// "A.TMP"). Substitution happens everywhere in the text, inside quotes too. A substituted value is
// itself expanded, at most kMaxMacroDepth deep (a variable that names itself ends there). "&" not
// followed by a name, or naming a variable that is missing or not text, is left as it stands.
#pragma once

#include <string>
#include <string_view>

namespace qz {

class MemVars;

constexpr int kMaxMacroDepth = 16;

// True when text may hold a macro (a quick test before expand_macros).
bool has_macro(std::string_view text);
// Throws CompileError (lexer.h): NestingTooDeep past the depth, StringTooLong past the text limit.
std::string expand_macros(std::string_view text, const MemVars& vars);

}  // namespace qz
