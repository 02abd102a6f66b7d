// One line of a structure screen, as CREATE's entry screen and the structure editor both show and
// type it: a field's name, type letter, length and decimals at columns 16, 33, 42 and 50 of a row,
// under the heading "FIELDNAME      TYPE     LENGTH     DEC" from column 16. The four values are
// bound by the caller (the current record of a structure file, or values a screen keeps for a field
// not yet added), with the pictures its screen uses.
//
// Typing a line: the type field takes a letter of the field-type table in either case, or a blank.
// Another letter is refused: the field shows the last letter it took again and the cursor stays in
// it, so no way out of the read (Esc included) leaves a refused letter behind. Once a line is typed
// the table's line rules apply (field_type.h: line_rules): the decimals and lengths they force are
// stored and shown on the row at once.
#pragma once

#include <string>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/value/value.h"

namespace qz {

class Runtime;
class WorkArea;

namespace structure_line {
constexpr std::string_view kHeading = "FIELDNAME      TYPE     LENGTH     DEC";
constexpr int kNameCol = 16;
constexpr int kTypeCol = 33;
constexpr int kLenCol = 42;
constexpr int kDecCol = 50;
}  // namespace structure_line

class EntryRow {
 public:
  // The current record of the structure file open in area (FIELD_NAME, FIELD_TYPE, FIELD_LEN and
  // FIELD_DEC, stored through the engine's replace), without pictures.
  static EntryRow of_record(Runtime& rt, WorkArea& area, int row);
  // Values the caller keeps (they must outlive the row); the length and decimals with picture.
  static EntryRow of_values(Console& con, Value& name, Value& type, Value& len, Value& dec, int row,
                            std::string number_picture);
  // The type field's rule refers to the row while it reads: a row stays where it was made.
  EntryRow(const EntryRow&) = delete;
  EntryRow& operator=(const EntryRow&) = delete;

  // The four values in the normal colour.
  void show();
  // The four as input fields placed and dropped at once: the line in the input colour.
  void show_as_input();
  // Places the four input fields with the type field's rule, reads them and drops them.
  void read();
  // The line rules after a read, judged against the type and decimals the line held when this row
  // was made (a line read again after a refusal is still the same edit).
  void apply_rules();

  // Nothing typed: the name blank, the type a blank, length and decimals adding up to 0.
  bool blank() const;
  bool named() const;

 private:
  EntryRow(Console& con, int row, GetField name, GetField type, GetField len, GetField dec);
  std::string letter() const;
  void force(GetField& f, int value);

  Console& con_;
  GetField name_, type_, len_, dec_;
  std::string accepted_;  // the type letter last taken
  char before_letter_;  // the line when the row was made
  double before_dec_;
};

}  // namespace qz
