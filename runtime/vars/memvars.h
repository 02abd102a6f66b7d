// Memory variables: public variables and private variables in nested procedure frames.
//
// Names are case-insensitive and significant to 10 characters ("ABCDEFGHIJK" is "ABCDEFGHIJ").
// Lookup goes from the innermost frame's privates outwards, then to the publics. A variable created by
// assignment where none is visible is private to the current frame; frame 0 (the main procedure, which
// lives for the whole run) is where the prompt's assignments land. Storing an unset value (U) changes
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/value/value.h"

namespace qz {

class MemVars {
 public:
  MemVars();

  // The normalised name: upper case, cut to 10 characters.
  static std::string key(std::string_view name);

  // The normalised name packed into two words, without building a string: what the scopes are keyed
  // by, so a lookup hashes and compares two words. Names of bytes other than NUL pack apart exactly
  // when their normalised names differ.
  struct Name {
    uint64_t w[2] = {0, 0};
    bool operator==(const Name&) const = default;
  };
  static constexpr Name pack(std::string_view name) {
    Name n;
    const std::size_t len = name.size() < 10 ? name.size() : 10;
    for (std::size_t i = 0; i < len; ++i) {
      uint64_t c = static_cast<unsigned char>(name[i]);
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      n.w[i >> 3] |= c << ((i & 7) * 8);
    }
    return n;
  }

  // The visible variable of that name, or nullptr.
  Value* find(std::string_view name) { return find(pack(name)); }
  const Value* find(std::string_view name) const { return const_cast<MemVars*>(this)->find(pack(name)); }
  Value* find(const Name& name);

  // Stores v into the visible variable of that name, creating a private of the current frame when none
  // is visible. v unset: nothing changes (not even creation).
  void assign(std::string_view name, Value v) { assign(pack(name), std::move(v)); }
  void assign(const Name& name, Value v);

  // Creates a public variable holding .F. (and hides nothing); an existing public is kept.
  void declare_public(std::string_view name);
  // Creates a private of the current frame holding U, hiding any outer variable of that name.
  void declare_private(std::string_view name);

  // Procedure frames: privates created in a frame die with it.
  void push_frame();
  void pop_frame();
  int depth() const { return static_cast<int>(frames_.size()) - 1; }

  // Changes whenever a variable is created or dies, or a frame is pushed or popped: which variable a
  // name finds can change only then. A pointer that find() gave stays valid while layout() is unchanged,
  // so compiled expressions may keep it.
  uint64_t layout() const { return layout_; }

 private:
  struct NameHash {
    std::size_t operator()(const Name& n) const {
      const uint64_t h = (n.w[0] ^ (n.w[1] * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
      return static_cast<std::size_t>(h ^ (h >> 31));
    }
  };
  using Scope = std::unordered_map<Name, Value, NameHash>;
  Scope publics_;
  std::vector<Scope> frames_;
  uint64_t layout_ = 0;
};

}  // namespace qz
