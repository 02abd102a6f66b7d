/*
 * Resolves names through a stack of private scopes and then the publics, advancing layout_ when
 * variables or frames come or go, so that holders of pointers from find know to look them up
 * again.
 */
#include "runtime/vars/memvars.h"

#include "runtime/value/text.h"

namespace qz {

MemVars::MemVars() : frames_(1) {}

std::string MemVars::key(std::string_view name) {
  std::string k;
  k.reserve(10);
  for (char c : name) {
    if (k.size() == 10) break;
    k.push_back(ascii_upper(c));
  }
  return k;
}

Value* MemVars::find(const Name& k) {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    auto f = it->find(k);
    if (f != it->end()) return &f->second;
  }
  auto p = publics_.find(k);
  return p == publics_.end() ? nullptr : &p->second;
}

void MemVars::assign(const Name& name, Value v) {
  if (v.unset()) return;
  if (Value* existing = find(name)) {
    *existing = std::move(v);
    return;
  }
  frames_.back()[name] = std::move(v);
  // Only creation counts: overwriting an existing variable keeps its address, so pointers already
  // handed out still reach it.
  ++layout_;
}

void MemVars::declare_public(std::string_view name) {
  if (publics_.try_emplace(pack(name), Value::logical(false)).second) ++layout_;
}

void MemVars::declare_private(std::string_view name) {
  frames_.back()[pack(name)] = Value();
  ++layout_;
}

void MemVars::push_frame() {
  frames_.emplace_back();
  ++layout_;
}

void MemVars::pop_frame() {
  // The bottom frame stays, so frames_.back() has a scope to return even after unmatched pops.
  if (frames_.size() > 1) {
    frames_.pop_back();
    ++layout_;
  }
}

}  // namespace qz
