// Free space of a "drive", as DISKSPACE() counts drives: 0 the current drive, 1 A:, 2 B:, 3 C: ...
// There are no drive letters here. Drive 0 is the file system of the current directory; drive 3 (C:,
// the usual system drive) is the file system of the root directory "/"; every other number names no
// drive and has no free space.
#pragma once

#include <cstdint>
#include <optional>

namespace qz {

// Bytes free for ordinary users (what a program may still write) on the drive; nullopt for a drive
// that does not exist or cannot be asked. The full count, not cut to 32 bits.
std::optional<uint64_t> free_disk_bytes(int drive);

}  // namespace qz
