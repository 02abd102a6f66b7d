// The bottom-up writer of a whole tree. Private to ntx*.cc.
#pragma once

#include <cstdint>

#include "runtime/db/ntx.h"
#include "runtime/db/ntx_format.h"

namespace qz::ntx {

struct TreeWritten {
  uint32_t root = 0;     // offset of the root page
  uint64_t length = 0;   // the file's new length (header page included)
  uint64_t pages = 0;    // pages written
};

// Sorts the builder's entries (key bytes unsigned, then record number; in a unique index only the
// first of each key stays) and writes them as a tree from offset 1024 on: every page filled as far as
// the count allows, the leaves first, then each level above, the root last, all leaves at one depth
// and every page but the root holding at least m / 2 keys. The header page is the caller's.
NtxStatus write_tree(BlockFile& file, const Geometry& g, bool unique, const NtxBuilder& entries,
                     TreeWritten* out);

}  // namespace qz::ntx
