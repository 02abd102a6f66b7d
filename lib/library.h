// The function library reached by name from any expression: the native routines (CURSOR, DISKSPACE,
// GETE, HEADER, LUPDATE, RECSIZE) and the utility functions (ISALPHA ... READKEY).
#pragma once

namespace qz {

class Functions;

// Adds every library function to the registry.
void register_library(Functions& functions);

}  // namespace qz
