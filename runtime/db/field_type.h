// Field types: one row per type letter of a data file's field descriptors, holding every rule that
// depends on the type. Readers, writers, the expression language, indexes, transfers, the structure
// screens and the browse ask this table and the codec (field_codec.h); no other code compares type
// letters. doc/field_types.md is the checklist for adding a type.
//
//   letter value codec   length       decimals       blank   key        browse  entry fixes
//   C      C     Text    1-65535 (a)  none (a)       spaces  C, bytes   length  -
//   N      N     Number  1-255 (b)    0 or < length  spaces  N          length  -
//   D      D     Date    8            none           spaces  D          date    length 8
//   L      L     Logical 1            none           space   none       1       - (c)
//   M      M     Memo    10           none           spaces  C (d)      4       length 10
//
//   (a) A character length past 255 keeps its high byte where decimals would stand: descriptor byte
//       17, and a structure file's FIELD_DEC (length = low + 256 * high).
//   (b) What the length byte holds; files of other writers carry numbers wider than the 19 digits
//       of the oldest readers, and the engine reads and writes them all, with every digit (a value
//       of more digits than a double holds keeps them beside it: value/number.h).
//   (c) The structure screens leave a logical field's typed length as it is: the file made from the
//       structure still gets 1.
//   (d) A memo keys by its text; the field itself holds only the block number of its memo.
//   F, a later writer's float, is stored as N is and reads as N.
//
// Columns: value, the type of the Value a field gives (so expressions know it; for a memo its text,
// read from the memo file); codec, how its bytes are read and written (field_codec.h); length and
// decimals, what a descriptor or structure may hold; blank, the byte a blank field holds in every
// place; key, the kind of index key its value makes, and whether the bytes stored are already that
// key; browse, the width of its value in a browse column (length: the field's; date: as wide as the
// date style shows a date, 8, or 10 with SET CENTURY ON); entry fixes, the length the structure
// screens put on a line as soon as the type is typed. A field is typed in an input field laid out by
// its value's type (read.h); a memo is edited in the memo editor instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/db/index_key.h"
#include "runtime/value/date.h"
#include "runtime/value/value.h"

namespace qz {

struct FieldDesc {
  std::string name;  // upper case, at most 10 characters
  char type;         // a letter of the table below
  int len;
  int dec;
};

// How a type's bytes hold its value (field_codec.h implements each).
enum class FieldCodec : uint8_t {
  Text,     // the bytes themselves, left-justified and blank-padded
  Number,   // ASCII digits, right-justified, '.' and exactly dec digits when dec > 0
  Date,     // YYYYMMDD
  Logical,  // T or F
  Memo,     // the block number of the memo in the memo file, ASCII digits
};

enum class Decimals : uint8_t {
  None,         // always 0
  BelowLength,  // 0, or at least 1 and fewer than the length
};

struct FieldType {
  char letter;
  std::string_view noun;         // in the faults of a size: "character length 0"
  std::string_view length_word;  // "length", or "width" for numbers
  Type value;
  FieldCodec codec;
  int min_len, max_len;  // equal for a fixed length
  bool long_length;      // note (a)
  Decimals decimals;
  char blank;
  std::optional<KeyKind> key;
  bool key_is_bytes;     // a key of fields of this type joined by + is their bytes side by side
  int browse_width;      // kBrowseFieldLength, kBrowseDateWidth or a count of columns
  bool entry_fixes_length;

  constexpr bool fixed_length() const { return min_len == max_len; }
};

// The browse widths that are not a count of columns: the field's length; a date's shown width.
inline constexpr int kBrowseFieldLength = 0;
inline constexpr int kBrowseDateWidth = -1;

inline constexpr std::array<FieldType, 5> kFieldTypes = {{
    {'C', "character", "length", Type::C, FieldCodec::Text, 1, 65535, true, Decimals::None, ' ', KeyKind::C,
     true, kBrowseFieldLength, false},
    {'N', "numeric", "width", Type::N, FieldCodec::Number, 1, 255, false, Decimals::BelowLength, ' ', KeyKind::N,
     false, kBrowseFieldLength, false},
    {'D', "date", "length", Type::D, FieldCodec::Date, 8, 8, false, Decimals::None, ' ', KeyKind::D, false,
     kBrowseDateWidth, true},
    {'L', "logical", "length", Type::L, FieldCodec::Logical, 1, 1, false, Decimals::None, ' ', std::nullopt, false,
     1, false},
    {'M', "memo", "length", Type::M, FieldCodec::Memo, 10, 10, false, Decimals::None, ' ', KeyKind::C, false, 4,
     true},
}};

// The length byte's own range: a longer length splits (note a).
inline constexpr int kLengthByteMax = 255;

namespace field_type_detail {
constexpr std::array<int8_t, 256> row_index() {
  std::array<int8_t, 256> index{};
  index.fill(-1);
  for (std::size_t i = 0; i < kFieldTypes.size(); ++i)
    index[static_cast<uint8_t>(kFieldTypes[i].letter)] = static_cast<int8_t>(i);
  return index;
}
inline constexpr std::array<int8_t, 256> kRowIndex = row_index();
constexpr std::array<FieldCodec, 256> codec_index() {
  std::array<FieldCodec, 256> index{};
  index.fill(FieldCodec::Text);
  for (const FieldType& t : kFieldTypes) index[static_cast<uint8_t>(t.letter)] = t.codec;
  return index;
}
inline constexpr std::array<FieldCodec, 256> kCodecOf = codec_index();
}  // namespace field_type_detail

// The row of a type letter as the table spells it (upper case); nullptr for any other.
constexpr const FieldType* find_field_type(char letter) {
  const int8_t i = field_type_detail::kRowIndex[static_cast<uint8_t>(letter)];
  return i < 0 ? nullptr : &kFieldTypes[static_cast<std::size_t>(i)];
}
// The row of letter in either case; nullptr for any other.
const FieldType* find_field_type_any_case(char letter);
// The row a descriptor's type byte names: either case, and F read as N. nullptr for any other.
const FieldType* descriptor_field_type(uint8_t byte);

// The row of a field. Every field of an open file or a checked structure has a known type; a letter
// the table does not know reads as C, as the codec has always read it.
constexpr const FieldType& field_type(const FieldDesc& f) {
  const FieldType* t = find_field_type(f.type);
  return t ? *t : kFieldTypes[0];
}
// The codec of a type letter, in one load: the readers that run for every field of every record
// ask it (a letter the table does not know reads as Text).
constexpr FieldCodec field_codec(char letter) { return field_type_detail::kCodecOf[static_cast<uint8_t>(letter)]; }
constexpr bool is_memo(const FieldDesc& f) { return field_codec(f.type) == FieldCodec::Memo; }

// --- Sizes ------------------------------------------------------------------------------------------

bool length_ok(const FieldType& t, int len);
bool decimals_ok(const FieldType& t, int len, int dec);
// "" when len and dec suit t, else the fault: "numeric width 0", "numeric decimals 3 in width 3".
std::string size_fault(const FieldType& t, int len, int dec);
// True when f's length is past the length byte and keeps its high byte in the decimals place.
bool splits_length(const FieldDesc& f);

// A field's length and decimals as two bytes (a descriptor's 16 and 17, a structure file's
// FIELD_LEN and FIELD_DEC): the length's low byte, or its whole when it fits; the decimals, or a
// split length's high byte. The decimals of a type without them are 0.
struct SizeParts {
  int len;
  int dec;
};
SizeParts size_parts(const FieldDesc& f);
// The field's length and decimals from those two parts, for type t: a long length put together,
// decimals only where t has them (size_fault judges what comes out).
SizeParts size_from_parts(const FieldType& t, int len, int dec);
// The same for a structure record, as creating a file from a structure reads it: a fixed length is
// the type's, whatever FIELD_LEN says.
SizeParts structure_size(const FieldType& t, int len, int dec);

// --- The structure screens' line --------------------------------------------------------------------

// What a structure line (its type letter, length and decimals, as CREATE's entry screen and the
// structure editor take them) must hold once typed: the decimals become 0 unless the type has
// decimals, or its decimals carry a long length's high byte and the line held such a length before
// the edit (a long character field keeps its length when its line is edited); a type whose entry
// fixes its length takes it. Letters in either case; a blank or unknown letter gets 0 decimals.
struct LineRules {
  std::optional<int> len;  // the length the line must take, when forced
  std::optional<int> dec;
};
LineRules line_rules(char letter, char before_letter, double before_dec);
// True for a letter the structure screens take in a type field: a type letter in either case, or a
// blank (a line not yet typed).
bool entry_type_letter(std::string_view typed);

// --- Display ----------------------------------------------------------------------------------------

// The width of a field's value in a browse column, dates as the style shows them.
int browse_width(const FieldDesc& f, const DateStyle& dates);

}  // namespace qz
