// Memory the process no longer uses, given back to the system.
#pragma once

namespace qz {

// From the first call on, every block of 256 KB or more is a mapping of its own, given back whole
// when it is freed. The C library otherwise raises that bar once a large block is freed, so that the
// large blocks after it (a table's buffers, the next build's) are cut from the heap's touched pages
// and keep them resident however little of them is used, where trimming cannot reach them. Called
// when the run time is made, before any large block is freed.
void return_large_blocks_at_free();

// Returns the free memory of every allocator arena to the system, so the resident size falls back to
// what is in use: called after a job that allocated much and freed it all (an index build, whose
// sorting threads each filled an arena of their own). Costs a walk of the arenas' free lists (under a
// millisecond for a build's); does nothing where the C library offers no way.
void give_back_free_memory();

}  // namespace qz
