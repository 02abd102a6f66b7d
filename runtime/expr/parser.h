// The expression grammar, lowest precedence first (all binary operators associate to the left):
//
//   expr     := or
//   or       := and { .OR. and }
//   and      := not { .AND. not }
//   not      := ( .NOT. | ! ) not | relation
//   relation := sum { ( = | == | != | <> | # | < | <= | > | >= | $ ) sum }
//   sum      := product { ( + | - ) product }
//   product  := power { ( * | / | % ) power }
//   power    := unary { ( ** | ^ ) unary }
//   unary    := ( - | + ) unary | primary
//   primary  := number | text | .T. | .F. | .Y. | .N. | ( expr )
//             | name ( [ arg { , arg } ] ) | name [ expr ] | alias -> name | name
//   arg      := [ expr ]            (an empty argument is passed as unset)
//
// M->name is a memory variable, FIELD->name a field of the current area. IIF takes exactly three
// arguments and is not a function: only the branch chosen is evaluated.
//
// Limits: parentheses, calls and prefix operators nest at most kMaxNesting deep, and no subtree is
// higher than kMaxTreeDepth (long chains of binary operators); past either the text is refused as
// NestingTooDeep, so neither the parser nor the evaluator can exhaust the stack.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/expr/lexer.h"
#include "runtime/expr/node.h"

namespace qz {

constexpr int kMaxNesting = 64;
constexpr int kMaxTreeDepth = 512;

// The tree of the tokens of text. Throws CompileError.
std::unique_ptr<Node> parse(std::string_view text, const std::vector<Token>& tokens);

}  // namespace qz
