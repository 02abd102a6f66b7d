// A descriptor in memory for what a program part writes (a script's output and messages), read back
// whole.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace qz::test {

struct Captured {
  int fd = ::memfd_create("captured", MFD_CLOEXEC);
  Captured() = default;
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  ~Captured() { ::close(fd); }
  std::string text() const {
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }
};

}  // namespace qz::test
