// Text rules of the expression language and the cores of the text functions, and the one home of
// letter case and blank trimming for every name, word and text in the system. Texts are bytes in the
// data's code page; letter case is changed for ASCII letters only, whatever the locale, so code-page
// bytes above 127 pass through unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace qz {

// The longest text a value may hold; a longer result is a StringTooLong error.
constexpr std::size_t kMaxTextLength = 65535;

// a against b the way = and the orderings compare texts: the first LEN(b) characters of a against b,
// byte by byte (unsigned). A shorter a that is a prefix of b counts as less, so "AB" = "ABC" is false
// and "ABC" = "AB" is true; any a equals the empty b. <0, 0, >0.
int compare_text(std::string_view a, std::string_view b);
// a $ b: a occurs in b. The empty a occurs nowhere.
bool contains_text(std::string_view a, std::string_view b);
// AT(a, b): the 1-based position of the first a in b, 0 when none (and for the empty a).
int text_at(std::string_view a, std::string_view b);
// a - b: a without its trailing blanks, then b, then those blanks.
std::string concat_trailing(std::string_view a, std::string_view b);

// SUBSTR(s, start, len): start counts from 1; a start of 0 counts as 1; a start below 0 or past the
// end gives the empty text; len (truncated) below 1 gives the empty text, no len the rest.
std::string substr(std::string_view s, double start, std::optional<double> len = std::nullopt);
// LTRIM and TRIM (RTRIM), and both: blanks only. The view is into s.
std::string_view ltrim(std::string_view s);
std::string_view rtrim(std::string_view s);
std::string_view trim(std::string_view s);

// Letter case: a to z and A to Z only.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// a and b are the same text but for letter case.
bool equal_ignoring_case(std::string_view a, std::string_view b);
// Letters and digits as names have them: ASCII only, whatever the locale (a code-page byte above 127
// is neither).
constexpr bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_alnum(char c) { return ascii_alpha(c) || ascii_digit(c); }

// VAL(s): leading blanks, an optional sign, digits, an optional point and digits; reading stops at the
// first other character; nothing readable gives 0. The result has the decimals written and an integer
// part of at least 3 positions.
Value val(std::string_view s);

// STR(n): the number in its own width and decimals. STR(n, width, dec): rounded to dec decimals
// (default 0) in exactly width characters, asterisks when it does not fit. REQUIRES: n is N.
std::string str(const Value& n);
std::string str(const Value& n, int width, int dec = 0);

}  // namespace qz
