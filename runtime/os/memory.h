// Memory the process no longer uses, given back to the system.
#pragma once

namespace qz {

// Returns the free memory of every allocator arena to the system, so the resident size falls back to
// what is in use: called after a job that allocated much and freed it all (an index build, whose
// sorting threads each filled an arena of their own). Costs a walk of the arenas' free lists (under a
// millisecond for a build's); does nothing where the C library offers no way.
void give_back_free_memory();

}  // namespace qz
