// The native routines: CURSOR, DISKSPACE, GETE and the three header facts of the open data file.
// None reports an error: a wrong or missing argument gives the neutral answer, and arguments beyond
// those listed are ignored.
#include <cmath>
#include <cstdio>

#include "lib/cursor.h"
#include "lib/parts.h"
#include "runtime/expr/functions.h"
#include "runtime/os/disk.h"
#include "runtime/os/env.h"
#include "runtime/runtime.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// CURSOR(shape): sets the cursor to the keyword's shape for the display's mode; no result.
Value fn_cursor(Runtime& rt, Args a) {
  if (!a.empty() && a[0].is_text()) CURSOR(rt.console(), a[0].str());
  return Value();
}

// DISKSPACE([drive]): free bytes (disk.h says what the drive numbers mean here); 0 for a drive that
// does not exist.
Value fn_diskspace(Runtime&, Args a) {
  int drive = 0;
  if (a.size() == 1 && a[0].type() == Type::N) {
    double d = std::trunc(a[0].num());
    drive = d >= 0 && d <= 255 ? static_cast<int>(d) : -1;
  }
  auto bytes = free_disk_bytes(drive);
  return make_number(bytes ? static_cast<double>(*bytes) : 0.0, kDefaultIntWidth, 0);
}

// GETE(name): the environment variable named in upper case, "" when there is none.
Value fn_gete(Runtime&, Args a) {
  if (a.size() != 1 || !a[0].is_text()) return Value::text("");
  auto v = environment_entry(upper(a[0].str()));
  return Value::text(v ? *v : std::string());
}

Value fn_header(Runtime& rt, Args) {
  WorkArea& wa = rt.db().current();
  return Value::integer(wa.used() ? wa.header_length() : 0);
}

Value fn_recsize(Runtime& rt, Args) {
  WorkArea& wa = rt.db().current();
  return Value::integer(wa.used() ? wa.record_length() : 0);
}

// LUPDATE(): "19" + YYMMDD as the header's update bytes give it (the year as 1900 + byte, so 103 is
// 2003); "19000000" when no file is open. The bytes are read unsigned: years run to 2155, and a
// damaged month or day byte shows as its last two digits.
Value fn_lupdate(Runtime& rt, Args) {
  WorkArea& wa = rt.db().current();
  if (!wa.used()) return Value::text("19000000");
  auto b = wa.update_bytes();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", 1900 + b[0], b[1] % 100, b[2] % 100);
  return Value::text(buf);
}

}  // namespace

void register_native_routines(Functions& f) {
  f.add("CURSOR", fn_cursor);
  f.add("DISKSPACE", fn_diskspace);
  f.add("GETE", fn_gete);
  f.add("HEADER", fn_header);
  f.add("LUPDATE", fn_lupdate);
  f.add("RECSIZE", fn_recsize);
}

}  // namespace qz
