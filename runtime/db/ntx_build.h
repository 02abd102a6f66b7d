// The bulk writer of a whole tree. Private to ntx*.cc.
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
// first of each key stays), merging the runs it spilled, and writes them as a tree from offset 1024
// on, in one pass over the sorted entries: each level has one page being filled, a page is written
// as soon as it is full, after its children, so the root comes last. Every page is filled as far as
// the count allows, all leaves at one depth and every page but the root holding at least m / 2 keys.
// The header page is the caller's; so is emptying the builder afterwards. A failure the builder met
// while spilling comes back here, before anything is written.
NtxStatus write_tree(BlockFile& file, const Geometry& g, bool unique, NtxBuilder& entries,
                     TreeWritten* out);

}  // namespace qz::ntx
