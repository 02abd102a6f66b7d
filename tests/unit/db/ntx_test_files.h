// Files for the index tests: temporary paths, whole-file reads and writes, little-endian fields.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/db/ntx.h"

namespace qz::ntx_test {

// A path in the test directory ($QZ_TEST_TMP, else /tmp), unique to this process.
inline std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("QZ_TEST_TMP");
  std::string d = dir ? dir : "/tmp";
  std::string mk = "mkdir -p '" + d + "'";
  if (std::system(mk.c_str()) != 0) return name;
  return d + "/ntx_" + std::to_string(::getpid()) + "_" + name;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline unsigned u16(const std::string& b, std::size_t off) {
  return static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8;
}
inline uint32_t u32(const std::string& b, std::size_t off) {
  return u16(b, off) | u16(b, off + 2) << 16;
}
inline void put16(std::string& b, std::size_t off, unsigned v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, std::size_t off, uint32_t v) {
  put16(b, off, v & 0xFFFF);
  put16(b, off + 2, v >> 16);
}

// Entries (key, record number) as an index holds them: in that order, and in a unique index only the
// first of each key.
inline std::vector<std::pair<std::string, uint32_t>> index_order(std::vector<std::pair<std::string, uint32_t>> e,
                                                                 bool unique) {
  std::sort(e.begin(), e.end());
  if (unique)
    e.erase(std::unique(e.begin(), e.end(), [](const auto& x, const auto& y) { return x.first == y.first; }), e.end());
  return e;
}

// Walks the index from its first entry and expects exactly these entries; the first difference is
// reported with its place.
inline void expect_walk(NtxIndex& idx, const std::vector<std::pair<std::string, uint32_t>>& want) {
  ASSERT_TRUE(idx.first().ok());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (idx.eof() || idx.key() != want[i].first || idx.recno() != want[i].second) {
      ADD_FAILURE() << "entry " << i << ": " << (idx.eof() ? std::string("end of index") : std::string(idx.key()))
                    << " record " << (idx.eof() ? 0 : idx.recno()) << ", expected " << want[i].first << " record "
                    << want[i].second;
      return;
    }
    if (!idx.next().ok()) return ADD_FAILURE() << "next() failed after entry " << i;
  }
  EXPECT_TRUE(idx.eof());
}

}  // namespace qz::ntx_test
