// Random bytes as a data file (the first bytes kept as a valid header now and then, so that the
// fuzzer reaches the records): open, walk both ways, read every field, change, append. No crash,
// no read or write outside what was checked, no sanitizer report.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/db/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qz-fuzz-dbf-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  static qz::Settings settings = [] {
    qz::Settings s;
    s.default_dir = dir;
    return s;
  }();
  const std::string path = dir + "/F.DBF";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  // A fixed valid prefix for inputs that start with '!': header and two descriptors (C5, N4.1), so the
  // rest of the input fuzzes the records; other inputs are the whole file. (Pack is left out: its syncs
// would cost more than the rest of a run.)
  if (size > 0 && data[0] == '!') {
    static const uint8_t kHead[] = {0x03, 126, 12, 22, 3, 0, 0, 0, 97, 0, 10, 0, 0, 0, 0, 0,
                                    0,    0,   0,  0,  0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0};
    std::fwrite(kHead, 1, sizeof kHead, f);
    uint8_t d1[32] = {'A'};
    d1[11] = 'C';
    d1[16] = 5;
    uint8_t d2[32] = {'B'};
    d2[11] = 'N';
    d2[16] = 4;
    d2[17] = 1;
    std::fwrite(d1, 1, 32, f);
    std::fwrite(d2, 1, 32, f);
    std::fputc(0x0D, f);
    std::fwrite(data + 1, 1, size - 1, f);
  } else {
    std::fwrite(data, 1, size, f);
  }
  std::fclose(f);

  static qz::Workspace ws(settings);
  if (!ws.use("F", qz::OpenMode::Exclusive).ok()) return 0;
  qz::WorkArea& a = ws.current();
  int n = 0;
  for ((void)a.go_top(); !a.eof() && n < 64; (void)a.skip(), ++n)
    for (int i = 0; i < a.field_count(); ++i) a.value(i);
  for ((void)a.go_bottom(); !a.bof() && n < 128; (void)a.skip(-1), ++n) a.deleted();
  (void)a.go_top();
  if (a.field_count() > 0) (void)a.replace(0, a.value(0));
  (void)a.delete_record();
  (void)a.append_blank();
  a.lastrec();
  (void)a.close();
  return 0;
}
