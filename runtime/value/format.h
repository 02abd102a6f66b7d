// Text forms of values: what STR() writes, what ?, SAY and LIST show.
#pragma once

#include <optional>
#include <string>

#include "runtime/value/date.h"
#include "runtime/value/value.h"

namespace qz {

// v rounded half away from zero to dec decimals (dec may be negative: -2 rounds to hundreds), as STR()
// and ROUND() round: its shortest digits rounded in decimal (number.h: rounded_digits), read back as
// the nearest double. A value too large to have digits at that place is returned as it is.
double round_half_away(double v, int dec);
// A number rounded half away from zero to dec decimals, right-aligned in exactly width characters,
// '-' just before the first digit: its kept digits, or its double's shortest digits (number.h:
// rounded_digits). A value that does not fit, or a double that is not finite, gives nullopt.
std::optional<std::string> format_number_fit(const Value& v, int width, int dec);
std::optional<std::string> format_number_fit(double v, int width, int dec);
// As format_number_fit, but a value that does not fit gives width asterisks (what STR() does).
std::string format_number(const Value& v, int width, int dec);
std::string format_number(double v, int width, int dec);

// The display form: N in its own width and decimals, D as the date style shows it (format_mdy; what
// is shown on a screen takes the settings' style), L as .T. / .F., C and M as they are, U as NIL, A as
// {...}.
std::string display_text(const Value& v, const DateStyle& dates = {});

}  // namespace qz
