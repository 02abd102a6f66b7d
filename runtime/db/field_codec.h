// Field codec: a field's bytes in a record, and the values and texts they stand for, by the codec of
// its type (field_type.h). Each function switches on the codec, so a new codec is a case in each.
//
//   codec    stored as                                                        blank
//   Text     bytes, left-justified, space-padded                              spaces
//   Number   ASCII right-justified, '.' and exactly dec digits when dec > 0,  spaces, reads as 0
//            '-' before the first digit; leading zeros accepted; a value
//            that does not fit is refused, never written as asterisks
//   Date     YYYYMMDD; 00000000 and invalid dates read as blank               8 spaces
//   Logical  T/F written; TtYy read true, anything else false                 space
//   Memo     the memo's block number, ASCII in 10 bytes (right-justified;     10 spaces: no memo
//            zero-padded or left-justified accepted)
//
// Three text forms, for three users:
//   - SDF text (sdf_text, encode_field_text): the stored bytes, a logical as T or F; read back
//     exactly, a number that does not fit refused.
//   - APPEND FROM between fields of different types or sizes (copy_field): a number by its value,
//     anything else through its text (field_text) written as the new field reads text.
//   - The structure rebuild's conversions (conversion_text, store_converted), which never refuse:
//     what does not fit is cut or lost, and counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/db/field_type.h"
#include "runtime/db/status.h"
#include "runtime/value/date.h"
#include "runtime/value/value.h"

namespace qz {

// The digits of a memo's block number: the M row's length.
inline constexpr int kMemoFieldWidth = find_field_type('M')->max_len;

// A number as a field stores it, read as number.h's read_decimal reads text; blank or junk gives 0:
// the nearest double to the digits, never -0 (as Value::number). When the digits are ones the value
// keeps beside its double (number.h), *kept becomes the field's bytes (read_decimal gives the digits);
// otherwise *kept is left as it was.
double read_field_number(const char* bytes, int len, std::string_view* kept);
inline double parse_field_number(const char* bytes, int len) {
  std::string_view kept;
  return read_field_number(bytes, len, &kept);
}
// A memo field's block number; 0 for none (blank or junk).
uint32_t parse_memo_block(const char* bytes);
// The same, telling junk from none: false when the field holds neither blanks (none, *block 0) nor a
// block number (digits, blank-padded either side or zero-padded).
bool read_memo_pointer(const char* bytes, uint32_t* block);
// Writes block into a memo field's bytes, right-justified; 0 (no memo) leaves them blank.
void put_memo_pointer(uint32_t block, char* bytes);

// The value of a field as a view (value.h): text views the bytes themselves (a memo field's too:
// its block number; the memo's text is the work area's to read), and so does a number that keeps
// digits. decode_field is built on it, so the two agree. Written in place and inline: it runs for
// every field a condition reads, and a view returned through memory, read back whole right after its
// parts were stored, stalls the load. Only the type's own parts are written, a number's str only
// when it keeps digits. REQUIRES: *v is a fresh view (its str empty).
inline void view_field(const FieldDesc& f, const char* p, ValueView* v) {
  switch (field_codec(f.type)) {
    case FieldCodec::Number: {
      v->type = Type::N;
      v->num = read_field_number(p, f.len, &v->str);
      break;
    }
    case FieldCodec::Date:
      v->type = Type::D;
      v->day = parse_dtos(std::string_view(p, 8));
      if (v->day < 0) v->day = 0;  // as Value::date
      break;
    case FieldCodec::Logical:
      v->type = Type::L;
      v->log = p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y';
      break;
    case FieldCodec::Text:
    case FieldCodec::Memo:
      v->type = Type::C;
      v->str = std::string_view(p, static_cast<std::size_t>(f.len));
      break;
  }
}

// The value of a field (not a memo) from its bytes in the record.
Value decode_field(const FieldDesc& f, const char* bytes);
// Writes v into the field's bytes (not a memo). A value of another type, or a number that does not
// fit, is refused and the bytes are left as they were. An unset value changes nothing.
Status encode_field(const FieldDesc& f, const Value& v, char* bytes);
// The field's blank bytes.
void blank_field(const FieldDesc& f, char* bytes);
// The value that blanks a field when it is stored (the browse's blanking): what its blank bytes read
// as; unset for a memo, whose text blanking leaves alone.
Value blank_value(const FieldDesc& f);

// The field's bytes for its SDF text: text as is, a number parsed (kept as it stands when it is
// already as this field writes it), a date as YYYYMMDD, a logical by its first character. Refused
// when a number does not fit, and for a memo field (its text is in the memo file).
Status encode_field_text(const FieldDesc& f, std::string_view text, char* bytes);
// Appends the field's SDF text to line: its bytes, a logical as T or F; nothing for a memo.
void append_sdf_text(const FieldDesc& f, const char* bytes, std::string* line);
// The text of a field's bytes as a field of another type reads it (APPEND FROM): a number without
// its blanks, a logical as T or F, anything else its bytes.
std::string field_text(const FieldDesc& f, const char* bytes);
// Copies field sf's bytes sp into field df's bytes dp as APPEND FROM does (neither a memo): as they
// are when the two are alike, a number into a number by its value, anything else through its text.
// A number that does not fit is refused, with dp as it was.
Status copy_field(const FieldDesc& sf, const char* sp, const FieldDesc& df, char* dp);

// The text of a one-line cell (the browse): "memo" for a memo (v is not read), T or F for a
// logical, any other value as the console writes it (a date in the given style).
std::string cell_text(const FieldDesc& f, const Value& v, const DateStyle& dates);

// --- The structure rebuild's conversions between types ----------------------------------------------
//
// The old value is first read as text: text as stored, a number as its digits (the stored form
// without its blanks), a date in its display form, a logical as T or F, a memo as its text with
// every line end a blank; a blank value reads as the empty text and gives the blank value of the new
// field. The text is then stored as the new type reads it: text left-justified (longer: cut), a
// number when the text is a number (sign, digits, point) that fits (more decimals than the field
// keeps: rounded, counted cut; more digits than a number holds: counted cut), a date from MM/DD/YY,
// MM/DD/YYYY or YYYYMMDD, a logical from its first letter (T Y true, F N false), a memo as it is (the
// caller writes it). Anything else cannot be converted: the field is left blank and counted. Every
// conversion that loses something is counted: what is cut, rounded, a century, a memo's line ends.

enum class Fit { Whole, Cut, Lost };

// The old value of field from (bytes p; a memo's text in memo) as text into *out, for a field of
// type to; Cut when the text already lost something: a date whose century MM/DD/YY, all that a text
// field shorter than MM/DD/YYYY holds, cannot give back (read back, a two-digit year gives the year of
// date.h's window: expand_year), or a memo's hard line end with text after it (a soft one, the memo
// editor's wrapping, is no loss).
Fit conversion_text(const FieldDesc& from, const char* p, const std::string& memo, const FieldDesc& to,
                    std::string* out);
// Text stored into field to at p (not a memo: Lost), its bytes blank first.
Fit store_converted(const FieldDesc& to, std::string_view text, char* p);

}  // namespace qz
