// The library's MOD and STRZERO, shared with its time functions (TSTRING builds on both).
#pragma once

#include "runtime/value/value.h"

namespace qz {

class Runtime;

// MOD(num, base): the remainder with the sign of the divisor (num - base * floor(num / base)); num
// itself for a zero base. REQUIRES: an evaluation is running.
Value library_mod(Runtime& rt, const Value& num, const Value& base);
// STRZERO's step after STR: str_text is the text STR gave.
Value library_strzero(const Value& str_text);

}  // namespace qz
