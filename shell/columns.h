// The column rules by which the command chain and its handlers read a command line. Columns count
// from 1; the line is never shifted. Every scan stops at the end of the line when it does not find
// what it looks for; a column past the end reads as empty text.
#pragma once

#include <string>
#include <string_view>

namespace qz::columns {

// The first text.size() characters of line equal text.
bool prefix(std::string_view line, std::string_view text);
// text occurs anywhere in line; an empty text is never contained.
bool contains(std::string_view line, std::string_view text);
// The first column at or after from where text begins; 0 when none (or text is empty).
int find_from(std::string_view line, std::string_view text, int from);
// The first blank at or after column from; line.size() + 1 when none.
int blank_from(std::string_view line, int from);
// The run of non-blank characters starting at column col; empty when col is blank or past the end.
std::string word_at(std::string_view line, int col);
// The characters from column col to the end of the line.
std::string rest_from(std::string_view line, int col);
// Characters from column from to column to, both included; empty when to < from.
std::string span(std::string_view line, int from, int to);
// The line as the chain reads it: upper-cased, ASCII letters only; with keep_quoted, text between a
// pair of quotes (' or ") keeps the case it was typed in. An unclosed quote runs to the end.
std::string command_case(std::string_view typed, bool keep_quoted);
// The numeric value of the text as VAL() reads it: leading blanks, a sign, digits and a point; the
// rest ignored; 0 when it does not begin with a number.
double number_of(std::string_view s);
// A number as a screen position or count: truncated towards zero, clamped to the int range (NaN: 0).
int to_int(double v);

}  // namespace qz::columns
