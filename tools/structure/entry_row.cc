/*
 * Binds four values to fixed columns of one screen row, shows and edits them there, and corrects
 * the numbers the chosen type dictates. The constructor records the type letter and decimals as
 * they stood; read() changes the values through their bindings, and apply_rules(), called after
 * it, compares the result with that record and writes forced numbers back the same way.
 */
#include "tools/structure/entry_row.h"

#include <utility>

#include "runtime/db/field_type.h"
#include "runtime/runtime.h"
#include "shell/common/fields.h"

namespace qz {

using namespace structure_line;

EntryRow::EntryRow(Console& con, int row, GetField name, GetField type, GetField len, GetField dec)
    : con_(con), name_(std::move(name)), type_(std::move(type)), len_(std::move(len)), dec_(std::move(dec)) {
  // Pointers are paired with the columns so that the members themselves are placed, replacing the
  // column 0 the factories pass.
  for (auto [f, col] : {std::pair{&name_, kNameCol}, {&type_, kTypeCol}, {&len_, kLenCol}, {&dec_, kDecCol}}) {
    f->row = row;
    f->col = col;
  }
  const std::string was = letter();
  before_letter_ = was.empty() ? ' ' : was[0];
  before_dec_ = dec_.get().num();
}

EntryRow EntryRow::of_record(Runtime& rt, WorkArea& area, int row) {
  auto field = [&](const char* name) { return record_field(rt, area, area.field_index(name), row, 0); };
  return EntryRow(rt.console(), row, field("FIELD_NAME"), field("FIELD_TYPE"), field("FIELD_LEN"), field("FIELD_DEC"));
}

EntryRow EntryRow::of_values(Console& con, Value& name, Value& type, Value& len, Value& dec, int row,
                             std::string number_picture) {
  return EntryRow(con, row, value_field(name, row, 0), value_field(type, row, 0), value_field(len, row, 0, number_picture),
                  value_field(dec, row, 0, number_picture));
}

void EntryRow::show() {
  for (const GetField* f : {&name_, &type_, &len_, &dec_}) con_.say(f->row, f->col, f->get());
}

void EntryRow::show_as_input() {
  for (const GetField* f : {&name_, &type_, &len_, &dec_}) con_.add_get(*f);
  con_.clear_gets();
}

std::string EntryRow::letter() const { return type_.get().str(); }

void EntryRow::read() {
  accepted_ = letter();
  // The rule goes on a copy, so type_ itself stays without one when show_as_input() places it.
  GetField type = type_;
  type.valid = [this] {
    const std::string typed = letter();
    if (entry_type_letter(typed)) {
      accepted_ = typed;
      return true;
    }
    // With "C" accepted, a refused letter is overwritten by "C" before false is returned.
    type_.set(Value::text(accepted_));
    return false;
  };
  con_.add_get(name_);
  con_.add_get(std::move(type));
  con_.add_get(len_);
  con_.add_get(dec_);
  con_.read();
  con_.clear_gets();
}

void EntryRow::force(GetField& f, int value) {
  f.set(Value::number(value, 3, 0));
  con_.say(f.row, f.col, f.get());
}

void EntryRow::apply_rules() {
  const std::string typed = letter();
  const LineRules rules = line_rules(typed.empty() ? ' ' : typed[0], before_letter_, before_dec_);
  if (rules.dec) force(dec_, *rules.dec);
  if (rules.len) force(len_, *rules.len);
}

// An empty name and one of spaces alone both give npos, so neither counts as named.
bool EntryRow::named() const { return name_.get().str().find_first_not_of(' ') != std::string::npos; }

bool EntryRow::blank() const { return !named() && letter() == " " && len_.get().num() + dec_.get().num() == 0; }

}  // namespace qz
