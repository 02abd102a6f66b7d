/*
 * Turns a drive number into a path for statvfs; both factors are widened first, so the product is
 * 64-bit.
 */
#include "runtime/os/disk.h"

#include <sys/statvfs.h>

namespace qz {

std::optional<uint64_t> free_disk_bytes(int drive) {
  const char* dir = drive == 0 ? "." : drive == 3 ? "/" : nullptr;
  if (!dir) return std::nullopt;
  struct statvfs st {};
  if (statvfs(dir, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

}  // namespace qz
