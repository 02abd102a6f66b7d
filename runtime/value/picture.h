// TRANSFORM(value, picture): a value's text shaped by a picture.
//
// A picture is an optional function part, "@" and letters up to a blank, then a template.
//   Functions: !  letters to upper case (text)         B  numbers left-aligned in their width
//              Z  a zero number shows as blanks         (  a negative number in parentheses
//              C  " CR" after a positive number         X  " DB" after a negative number
//   Template, text: A N X 9 # L Y take the next character of the value, ! takes it in upper case;
//     any other character is written as it stands. The result has the template's length.
//   Template, numbers: 9 # are digit positions, . the decimal point, , a thousands separator shown
//     only after a digit, * and $ digit positions whose leading blanks show as * or $; other characters
//     as they stand. A value that does not fit fills the template with asterisks.
//   Without a template: text as it is, a number in its own width and decimals.
// Dates show as the date style gives them (format_mdy), logicals as T or F (Y or N when the picture
// has a Y), unset as "".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/value/date.h"
#include "runtime/value/value.h"

namespace qz {

// nullopt for a value that has no text form (an array).
std::optional<std::string> transform(const Value& v, std::string_view picture, const DateStyle& dates = {});

}  // namespace qz
