/*
 * Fills one function registry by handing it to each part's registration in turn, native routines
 * first.
 */
#include "lib/library.h"

#include "lib/parts.h"
#include "runtime/expr/functions.h"

namespace qz {

void register_library(Functions& functions) {
  register_native_routines(functions);
  register_text_utilities(functions);
  register_number_utilities(functions);
  register_time_utilities(functions);
  register_misc_utilities(functions);
}

}  // namespace qz
