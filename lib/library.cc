#include "lib/library.h"

#include "runtime/expr/functions.h"

namespace qz {

void register_library(Functions&) {}

}  // namespace qz
