// The lock layout. Locks are advisory byte ranges far beyond the data, so readers read locked records
// freely; programs see each other's locks only when they use the same offsets, and these follow the
// classic layout of NTX-indexed files. All are open-file-description locks (runtime/os/io.h).
//
//   lock          file  range                                   kind
//   record r      DBF   B + r, 1 byte                           write
//   file          DBF   B .. B + 999,999,999                    write (covers every record lock)
//   append        DBF   B + (count + 1), as a record lock       write; kept as the new record's lock
//   open mode     DBF   B - 1, 1 byte (outside B .. 2B)         read for a shared open, write for an
//                                                               exclusive one; refused = "in use"
//   index update  NTX   B, 1 byte, while one change is written  write
//   memo alloc    DBT   B, 1 byte, while the next free block is taken   write
//   temporary     any   B - 2, 1 byte, by each holder of a      read; nothing on it nor on the
//                       temporary, from its creation on         open-mode byte: its writer is gone
//                       (temporaries.h)
// with B = 1,000,000,000.
#pragma once

#include <cstdint>

namespace qz {

constexpr uint64_t kLockBase = 1'000'000'000;
constexpr uint64_t kFileLockLength = 1'000'000'000;
constexpr uint64_t kOpenModeByte = kLockBase - 1;
constexpr uint64_t kMemoAllocByte = kLockBase;
constexpr uint64_t kTemporaryByte = kLockBase - 2;
static_assert(kTemporaryByte + 1 == kOpenModeByte, "a temporary's holds and its open are probed as one range");

inline uint64_t record_lock_byte(uint32_t recno) { return kLockBase + recno; }

}  // namespace qz
