// Damaged memo files, and memo pointers of any text, read through a data file as the shell reads
// them: every memo value of every record, then a memo written over an old one and a new one appended.
// No crash, no read outside what was checked, no sanitizer report.
//
// Input: one byte of flags (bit 0: the data file's byte is 0x8B, else 0x83; bit 2: it is 0xF5 and
// its memo file an .FPT; bit 1: write memos too), one byte n (records, up to 15), n memo pointers of
// 10 bytes each, then the memo file itself, whose layout is recognised from what it holds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/db/workspace.h"

namespace {

// Header and two descriptors (NAME C5, NOTES M10) of a data file with n records.
std::string data_file(uint8_t version, uint32_t n, const uint8_t* pointers) {
  std::string f(32, '\0');
  f[0] = static_cast<char>(version);
  f[1] = 126;
  f[2] = 1;
  f[3] = 1;
  f[4] = static_cast<char>(n);
  f[8] = 97;   // 32 + 2 * 32 + 1
  f[10] = 16;  // 1 + 5 + 10
  std::string name(32, '\0'), notes(32, '\0');
  name.replace(0, 4, "NAME");
  name[11] = 'C';
  name[16] = 5;
  notes.replace(0, 5, "NOTES");
  notes[11] = 'M';
  notes[16] = 10;
  f += name + notes + '\r';
  for (uint32_t r = 0; r < n; ++r) {
    f += " ABCDE";
    f.append(reinterpret_cast<const char*>(pointers + 10 * r), 10);
  }
  f += '\x1A';
  return f;
}

bool write_file(const std::string& path, const char* bytes, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qz-fuzz-dbt-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  static qz::Settings settings = [] {
    qz::Settings s;
    s.default_dir = dir;
    return s;
  }();
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint32_t n = std::min<uint32_t>(data[1] % 16, static_cast<uint32_t>((size - 2) / 10));
  const bool fpt = flags & 4;
  const std::string dbf = data_file(fpt ? 0xF5 : (flags & 1) ? 0x8B : 0x83, n, data + 2);
  const std::size_t memo_at = 2 + 10 * static_cast<std::size_t>(n);
  std::remove((dir + (fpt ? "/F.DBT" : "/F.FPT")).c_str());
  if (!write_file(dir + "/F.DBF", dbf.data(), dbf.size()) ||
      !write_file(dir + (fpt ? "/F.FPT" : "/F.DBT"), reinterpret_cast<const char*>(data + memo_at), size - memo_at))
    return 0;

  static qz::Workspace ws(settings);
  if (!ws.use("F", qz::OpenMode::Exclusive).ok()) return 0;
  qz::WorkArea& a = ws.current();
  const int notes = a.field_index("NOTES");
  if (notes < 0) std::abort();  // the data file is ours and sound
  for ((void)a.go_top(); !a.eof(); (void)a.skip()) a.value(notes);
  if (flags & 2) {
    (void)a.go_top();
    if (!a.eof()) (void)a.replace(notes, qz::Value::memo(std::string(static_cast<std::size_t>(flags) * 9, 'x')));
    (void)a.append_blank();
    (void)a.replace(notes, qz::Value::memo("a new memo"));
    for ((void)a.go_top(); !a.eof(); (void)a.skip()) a.value(notes);
  }
  (void)a.close();
  return 0;
}
