/*
 * Maps each ShellVar to its name in the memory-variable store and gives typed reads and writes on
 * top. Names are packed at compile time; slot() turns one into a pointer, which the accessors
 * share through a cache tied to the store's layout. Since the user can reassign these variables at
 * the prompt, readers check the type on every call and fall back to a neutral value.
 */
#include "shell/common/state.h"

#include <algorithm>
#include <array>

#include "runtime/value/format.h"

namespace qz {

namespace {

constexpr const char* var_name(ShellVar v) {
  switch (v) {
    case ShellVar::Line: return "QZEXPQZR";
    case ShellVar::Colour: return "XCOLOR";
    case ShellVar::Prompt: return "XPRMPTQZR";
    case ShellVar::TotalLength: return "XTOTLENQZR";
    case ShellVar::Select: return "XSELQZR";
    case ShellVar::History: return "XHISTQZR";
    case ShellVar::HistoryNo: return "XHSTNOQZR";
    case ShellVar::HistoryMode: return "XHSTMODE";
    case ShellVar::HistoryReset: return "XHSTRESET";
    case ShellVar::Dbf: return "XMDBFQZR";
    case ShellVar::Ntx: return "XMNTXQZR";
    case ShellVar::Exclusive: return "XCLSVQZR";
    case ShellVar::Cmd: return "XCMDQZR";
    case ShellVar::Word1: return "XDBFQZR";
    case ShellVar::Word2: return "XDBF2QZR";
    case ShellVar::IndexWord: return "XNTXQZR";
    case ShellVar::CheckDbf: return "XCHKDBFQZR";
    case ShellVar::CheckNtx: return "XCHKNTXQZR";
    case ShellVar::Row: return "XABXQZR";
    case ShellVar::Col: return "YABYQZR";
    case ShellVar::AppendFile: return "XZBXQZR";
    case ShellVar::Work: return "XZZXQZR";
    case ShellVar::ScanColumn: return "XYZXQZR";
    case ShellVar::FieldNo: return "ZQZR";
    case ShellVar::FieldResult: return "XLENQZR";
    case ShellVar::BeginDate: return "BDTQZR";
    case ShellVar::EndDate: return "EDTQZR";
  }
  return "";
}

// ShellVar values index kPacked and found_, so they must run from 0 without gaps and EndDate must
// stay last.
constexpr int kShellVars = static_cast<int>(ShellState::kVars);

// The names packed once: the shell reads and writes its variables without packing a name each time.
constexpr std::array<MemVars::Name, kShellVars> kPacked = [] {
  std::array<MemVars::Name, kShellVars> a{};
  for (int i = 0; i < kShellVars; ++i) a[static_cast<std::size_t>(i)] = MemVars::pack(var_name(static_cast<ShellVar>(i)));
  return a;
}();

const MemVars::Name& packed(ShellVar v) { return kPacked[static_cast<std::size_t>(v)]; }

}  // namespace

const char* ShellState::name(ShellVar v) { return var_name(v); }

Value* ShellState::slot(ShellVar v) const {
  // A changed layout may leave the kept pointers stale, so all are dropped before any is used.
  if (found_layout_ != vars_.layout()) {
    found_.fill(nullptr);
    found_layout_ = vars_.layout();
  }
  Value*& p = found_[static_cast<std::size_t>(v)];
  // Null also means "not looked up yet", so a variable that does not exist is searched for again
  // on each call.
  if (!p) p = vars_.find(packed(v));
  return p;
}

Value ShellState::get(ShellVar v) const {
  const Value* p = slot(v);
  return p ? *p : Value();
}

void ShellState::set(ShellVar v, Value value) {
  if (value.unset()) return;
  if (Value* p = slot(v)) *p = std::move(value);
  else vars_.assign(packed(v), std::move(value));
}

std::string ShellState::text(ShellVar v) const {
  const Value* p = slot(v);
  if (!p || p->unset()) return {};
  return p->is_text() ? p->str() : display_text(*p, settings_.dates);
}

double ShellState::number(ShellVar v) const {
  const Value* p = slot(v);
  return p && p->type() == Type::N ? p->num() : 0.0;
}

Value ShellState::history(int i) const {
  const Value* p = slot(ShellVar::History);
  // The bound is the array's present size, not kHistorySlots, as the user may have replaced the
  // array; i is checked before i - 1 becomes unsigned.
  if (!p || p->type() != Type::A || i < 1 || i > static_cast<int>(p->elements().size())) return Value();
  return p->elements()[static_cast<std::size_t>(i - 1)];
}

void ShellState::set_history(int i, Value value) {
  if (value.unset()) return;
  Value* p = slot(ShellVar::History);
  if (!p || p->type() != Type::A || i < 1 || i > static_cast<int>(p->elements().size())) return;
  p->elements()[static_cast<std::size_t>(i - 1)] = std::move(value);
}

// Works from the oldest slot down so that each value is read before it is overwritten. With slots
// A, unset, C and a new line L, slot 4 gets a copy of C, slot 3 keeps C, slot 2 takes A and slot 1
// takes L.
void ShellState::push_history(Value line) {
  Value* p = slot(ShellVar::History);
  if (!p || p->type() != Type::A) return;
  Array& e = p->elements();
  const std::size_t n = std::min<std::size_t>(kHistorySlots, e.size());
  for (std::size_t slot = n; slot >= 2; --slot) {
    Value& from = e[slot - 2];
    if (from.unset()) continue;
    // Moved only when the next step overwrites it: a slot whose own source is unset keeps its value.
    const bool overwritten = slot == 2 ? !line.unset() : !e[slot - 3].unset();
    if (overwritten) e[slot - 1] = std::move(from);
    else e[slot - 1] = from;
  }
  if (n >= 1 && !line.unset()) e[0] = std::move(line);
}

// History must be created as an array here: push_history and set_history do nothing without one.
void ShellState::create_startup_variables() {
  set_text(ShellVar::Prompt, ".");
  set_number(ShellVar::TotalLength, 0);
  set_number(ShellVar::Select, 1);
  set(ShellVar::History, Value::array(kHistorySlots));
  set_number(ShellVar::HistoryNo, 1);
  set_text(ShellVar::HistoryMode, "N");
  set_text(ShellVar::Dbf, "*");
}

}  // namespace qz
