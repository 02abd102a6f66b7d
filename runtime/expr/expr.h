// Expressions written as text: compile once, evaluate many times.
//
// compile() expands "&name" macros first (macro.h), then parses (parser.h gives the grammar); the
// compiled form is cached under the expanded text, so a condition tested for every record of a large
// file is parsed once, and a text whose macros now expand differently is compiled anew. Names resolve
// at evaluation time: a field of the current work area wins over a memory variable of the same name
// unless M-> is written.
//
// Errors (syntax, undefined names, type mismatch, zero divide, ...) go to the run-time error report
// (Runtime::fail) with their kind and the operator, name or position at fault. When the user chooses
// Ignore there, the whole evaluation is abandoned: compile() gives nullptr and eval() gives U, the
// neutral result. Abort and Quit leave by their exceptions (error.h); nothing else leaves these calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/value/value.h"

namespace qz {

class ExprHost;
class Runtime;
class Compiled;  // the parsed form; opaque outside expr/

class Expressions {
 public:
  // Registers the built-in functions (builtins.h) in rt.functions().
  explicit Expressions(Runtime& rt);
  ~Expressions();

  std::shared_ptr<const Compiled> compile(std::string_view text);
  Value eval(const Compiled& compiled);
  // compile() then eval(); U when the text did not compile.
  Value eval(std::string_view text);
  // A condition, tested for every record, without a Value made for its result: the type of the value
  // eval() would give, with its truth in *truth when that is L (else *truth is false). The same
  // errors as eval(); U when the evaluation was abandoned.
  Type test(const Compiled& compiled, bool* truth);
  // What reports an evaluation's errors in Runtime::fail's place, as fail does: returning is Ignore,
  // AbortCommand and QuitProgram leave through it.
  using Reporter = std::function<void(const Error&)>;
  // test() with the errors of this evaluation (nested ones included) reported through reporter. A
  // procedure that names itself in the report makes its frame there, when there is something to
  // report, instead of at every test of a search.
  Type test(const Compiled& compiled, bool* truth, const Reporter& reporter);

  // Replaces the "&name" macros of a text by the variables' values (macro.h). A failure (nesting too
  // deep, text too long) is reported and gives the text unchanged.
  std::string expand_macros(std::string_view text);

  // A command's argument text cut where its clauses begin: before each comma and each of words
  // (upper case) that stands at the top level (outside literals, parentheses and brackets; a whole
  // name that no alias qualifies), its macros expanded first. The first piece's head is ""; each
  // other's is "," or the word, and its text what follows up to the next cut. Nothing is reported: a
  // text whose macros or literals cannot be read gives nullopt.
  struct Piece {
    std::string head;
    std::string text;
  };
  std::optional<std::vector<Piece>> cut_clauses(std::string_view text, std::span<const std::string_view> words);
  // Whether text (its macros expanded) is one whole expression. Nothing is reported.
  bool parses(std::string_view text);

  // Stores v under a target written as text: "NAME", "NAME[expr]" (an array element), "M->NAME".
  // Leading and trailing blanks are skipped; the name is significant to 10 characters. A memory
  // variable is created when none exists (in the current frame); fields are never assigned this way.
  // v unset: nothing changes. Faults are reported: a target that is not a name (Syntax), an element of
  // a missing variable (UndefinedName) or of one that is not an array, an array stored into an element
  // (TypeMismatch), an index outside the array (ArrayBounds).
  void assign(std::string_view target, const Value& v);

  // What TYPE(text) answers: the type letter of the text's value; "U" when it names something
  // undefined, "UE" when it does not parse, "UI" when its evaluation fails otherwise. Nothing is
  // reported.
  std::string type_of(std::string_view text);

  // For the functions that expressions call (functions.h): reports an error (unless the evaluation
  // is a silent one, as TYPE's) and abandons the evaluation in progress; an Ignore at the report makes
  // the whole evaluation give U. REQUIRES: called while an evaluation runs, from a native function.
  [[noreturn]] void raise(ErrorKind kind, std::string detail);

  // The engine's view of this language (index keys, locate conditions).
  ExprHost& host();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
