// The compiled form of an expression: a tree of nodes, walked by the evaluator (eval.cc). A node keeps
// caches of what its name resolved to (a field index, a variable's slot, a function's definition),
// each keyed by what would change it, so evaluating a compiled condition for every record of a file
// costs a walk of the tree and no lookups by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/expr/ops.h"
#include "runtime/value/value.h"

namespace qz {

struct FieldDesc;
struct FunctionDef;

enum class NodeKind : unsigned char {
  Const,      // constant
  Name,       // name: a field of the current area, else a memory variable
  MemVar,     // M->name
  Field,      // alias->name, or FIELD->name when alias is empty
  Element,    // name[a]: an element of an array variable
  Call,       // name(args)
  Iif,        // IIF(a, b, c): only the chosen branch is evaluated
  Negate,     // -a
  Identity,   // +a
  Not,        // .NOT. a
  And,        // a .AND. b, b only when a is true
  Or,         // a .OR. b, b only when a is false
  Binary,     // a op b
};

struct Node {
  NodeKind kind = NodeKind::Const;
  BinOp op = BinOp::Add;
  int pos = 0;    // where it starts in the text
  int depth = 1;  // height of the subtree
  Value constant;
  std::string name;   // normalised: upper case, 10 characters
  std::string alias;  // Field
  std::unique_ptr<Node> a, b, c;
  std::vector<std::unique_ptr<Node>> args;

  // Caches, valid while their keys match.
  mutable uint64_t var_layout = ~uint64_t{0};  // MemVars::layout() when var was looked up
  mutable Value* var = nullptr;
  mutable int field_area = 0;  // area number and its generation when field_index was found
  mutable uint64_t field_gen = 0;
  mutable int field_index = -1;
  // With field_index, for reading the field's bytes in place (a condition's fast path): its
  // descriptor (nullptr for a memo field, whose text is not in the record) and offset in the record.
  mutable const FieldDesc* field_desc = nullptr;
  mutable uint32_t field_offset = 0;
  mutable int alias_area = 0;  // the area the alias named last time
  mutable const FunctionDef* fn = nullptr;
};

// A constant or a name: reading it runs nothing else, so it changes no record and no variable.
inline bool is_leaf(const Node& n) {
  return n.kind == NodeKind::Const || n.kind == NodeKind::Name || n.kind == NodeKind::MemVar ||
         n.kind == NodeKind::Field;
}

class Compiled {
 public:
  Compiled(std::string text, std::unique_ptr<Node> root) : text_(std::move(text)), root_(std::move(root)) {}
  // The (macro-expanded) text it was compiled from.
  const std::string& text() const { return text_; }
  const Node& root() const { return *root_; }

 private:
  std::string text_;
  std::unique_ptr<Node> root_;
};

}  // namespace qz
