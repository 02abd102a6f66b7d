#include "shell/common/state.h"

#include "runtime/value/format.h"

namespace qz {

const char* ShellState::name(ShellVar v) {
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

Value ShellState::get(ShellVar v) const {
  const Value* p = vars_.find(name(v));
  return p ? *p : Value();
}

void ShellState::set(ShellVar v, Value value) { vars_.assign(name(v), std::move(value)); }

std::string ShellState::text(ShellVar v) const {
  const Value* p = vars_.find(name(v));
  if (!p || p->unset()) return {};
  return p->is_text() ? p->str() : display_text(*p, settings_.dates);
}

double ShellState::number(ShellVar v) const {
  const Value* p = vars_.find(name(v));
  return p && p->type() == Type::N ? p->num() : 0.0;
}

Value ShellState::history(int i) const {
  const Value* p = vars_.find(name(ShellVar::History));
  if (!p || p->type() != Type::A || i < 1 || i > static_cast<int>(p->elements().size())) return Value();
  return p->elements()[static_cast<std::size_t>(i - 1)];
}

void ShellState::set_history(int i, Value value) {
  if (value.unset()) return;
  Value* p = vars_.find(name(ShellVar::History));
  if (!p || p->type() != Type::A || i < 1 || i > static_cast<int>(p->elements().size())) return;
  p->elements()[static_cast<std::size_t>(i - 1)] = std::move(value);
}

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
