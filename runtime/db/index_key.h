// Index keys: the bytes an NTX key holds for a value, and back.
//
// The key type is not stored in the index; it is the type of the key expression's value:
//   C  the text, padded with blanks or cut to the key size
//   D  "YYYYMMDD", the blank date eight blanks
//   N  STR(value, key size, key decimals) with every leading blank turned into '0'; for a negative
//      value '-' also becomes '0' and then every byte c becomes 0x5C - c, so that byte order is
//      numeric order (-84.9 in N(6,1) is ",,$(.#"). -0 is written as 0.
// A number too wide for its key is clamped to the largest (or most negative) value the key can
// show, so that it still sorts at the right end instead of as a row of asterisks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace qz {

enum class KeyKind : char { C = 'C', N = 'N', D = 'D' };

struct KeyShape {
  KeyKind kind;
  int size;      // 1..250
  int decimals;  // N only
};

// The key a value of a key expression makes: C and M keep their length, N its display width and
// decimals, D takes 8. nullopt, with *why set, for other types, for an empty text and for a text
// longer than 250.
std::optional<KeyShape> key_shape(const Value& v, std::string* why);

// The full key of v for a key of the given shape; false when v's type is not the shape's kind.
bool make_key(const Value& v, const KeyShape& shape, std::string* out);
// What to seek for v: as make_key, except that a character value is not padded (a shorter value
// finds the first key that begins with it).
bool seek_key(const Value& v, const KeyShape& shape, std::string* out);

std::string char_key(std::string_view text, int size);
std::string date_key(int32_t day);
// The key of a number: its digits kept beside the double when it has any (number.h), else the
// double's. REQUIRES: 1 <= size, 0 <= decimals, decimals == 0 || decimals < size; v is N.
std::string number_key(const Value& v, int size, int decimals);
std::string number_key(double v, int size, int decimals);

// The value a numeric key stands for; its decimals are the key's own.
double number_from_key(std::string_view key);
// The date a date key stands for (0, the blank date, for blanks or anything else).
int32_t date_from_key(std::string_view key);

}  // namespace qz
