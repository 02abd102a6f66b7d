// A scratch directory per test and small helpers to build data files byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/db/workspace.h"
#include "runtime/os/io.h"
#include "runtime/settings.h"

namespace qz::testing_db {

inline std::string scratch_dir() {
  const char* base = std::getenv("QZ_TEST_TMP");
  std::filesystem::path root = base ? base : std::filesystem::temp_directory_path().string();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "db";
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir = root / ("db-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  std::string out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A data file without fields, as another program may leave one: the 32-byte header, the descriptors'
// end mark at once, then `records` records of their deletion flag alone.
inline void write_fieldless(const std::string& path, uint32_t records) {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 126, h[2] = 1, h[3] = 2;
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(records >> (8 * i));
  h[8] = 33;  // header length: 32 + 1
  h[10] = 1;  // record length: the flag
  write_file(path, h + "\x0D" + std::string(records, ' ') + "\x1A");
}

// Appends records to a data file as bytes (each its deletion flag and fields, record_length of them)
// and counts them in its header: a file of a few hundred thousand records made at the speed of a
// write, for the tests of what a large file changes.
inline void append_records(const std::string& path, const std::vector<std::string>& records) {
  std::string bytes = read_file(path);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
  for (const std::string& r : records) bytes += r;
  count += static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(count >> (8 * i));
  write_file(path, bytes + "\x1A");
}

// Ends the process at its nth write, sync, rename or part of who may use a file given (the kill
// tests run the command in a child).
inline void kill_at_call(int n) {
  set_io_fault_hook([n, calls = 0](IoOp op, const std::string&) mutable {
    const bool counted = op == IoOp::Write || op == IoOp::Sync || op == IoOp::Rename || op == IoOp::Owner ||
                         op == IoOp::Mode || op == IoOp::Acl || op == IoOp::Attributes;
    if (counted && ++calls == n) raise(SIGKILL);
    return 0;
  });
}

// A test directory that is also the default directory of a workspace.
class DbTest : public ::testing::Test {
 protected:
  DbTest() : dir(scratch_dir()) {
    settings.default_dir = dir;
    settings.exclusive = false;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // PEOPLE.DBF: NAME C10, AGE N3, BORN D, OK L; one record per row of names.
  void make_people(Workspace& ws, const std::vector<std::string>& names, const std::string& file = "PEOPLE") {
    ASSERT_TRUE(ws.create_table(file, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0},
                                       {"OK", 'L', 1, 0}})
                    .ok());
    ASSERT_TRUE(ws.use(file, OpenMode::Exclusive).ok());
    int age = 20;
    for (const std::string& n : names) {
      ASSERT_TRUE(ws.current().append_blank().ok());
      ASSERT_TRUE(ws.current().replace("NAME", Value::text(n)).ok());
      ASSERT_TRUE(ws.current().replace("AGE", Value::number(age++, 3, 0)).ok());
    }
    ASSERT_TRUE(ws.close_area().ok());
  }

  std::string dir;
  Settings settings;
};

}  // namespace qz::testing_db
