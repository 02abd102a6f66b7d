#include "runtime/os/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qz {

void give_back_free_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace qz
