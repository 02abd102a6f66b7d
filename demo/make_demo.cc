// qzrix_demo: makes, with the engine, the files the shell's first session opens.
//
//   qzrix_demo [--if-missing] [--dtdir-only] DIR
//
//   DIR/CUSTOMER.DBF, CUSTOMER.DBT  300 records of the benchmarks' generator (bench/generator.h) with a
//                                   memo field NOTES; every tenth record is marked deleted
//   DIR/CUSTNAME.NTX                an index on NAME
//   DIR/DTDIR.QZR                   the dated listing's empty data file: TXT1 C23, DT C8, TXT2 C48
//
// --if-missing keeps what is there (CUSTOMER.DBF stands for the three customer files); --dtdir-only
// makes DTDIR.QZR alone. Each file is made in a scratch directory inside DIR and renamed into place,
// the data file last, so an interrupted run leaves nothing half made under the real names.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/generator.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"

namespace {

using namespace qz;
namespace fs = std::filesystem;

constexpr int kCustomers = 300;

bool failed(const char* what, const Status& st) {
  if (st.ok()) return false;
  std::fprintf(stderr, "qzrix_demo: %s: %s\n", what, st.message().c_str());
  return true;
}

// A few sentences for the memo, or none, chosen by their own generator so that the records match the
// benchmarks' rows.
std::string notes_for(const gen::Person& p, gen::Rng& rng) {
  static const char* const kSentences[] = {
      "Prefers to be called in the morning.", "Pays by bank transfer.",   "Asked for the new catalogue.",
      "Visits the shop every spring.",        "Wants invoices by post.",  "Has two accounts with us.",
      "Moved house last year.",               "Orders in large batches.", "Recommended by a neighbour.",
  };
  if (rng.below(3) == 0) return {};
  std::string text = "Customer number " + std::to_string(p.id) + (p.active ? ", active." : ", inactive.");
  const uint32_t n = 1 + rng.below(3);
  for (uint32_t i = 0; i < n; ++i) text += std::string("\r\n") + kSentences[rng.below(9)];
  return text;
}

bool make_customers(const fs::path& scratch) {
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  register_library(rt.functions());
  rt.settings().default_dir = scratch.string();
  Workspace& ws = rt.db();
  std::vector<FieldDesc> fields = gen::person_fields();
  fields.push_back({"NOTES", 'M', 10, 0});
  if (failed("create CUSTOMER", ws.create_table("CUSTOMER", fields))) return false;
  if (failed("open CUSTOMER", ws.use("CUSTOMER", OpenMode::Exclusive))) return false;
  WorkArea& a = ws.current();
  const int notes = a.field_index("NOTES");
  gen::People people;
  gen::Rng memo_rng{7};
  for (int i = 0; i < kCustomers; ++i) {
    const gen::Person p = people.next();
    if (failed("append", gen::append_person(a, p))) return false;
    const std::string text = notes_for(p, memo_rng);
    if (!text.empty() && failed("memo", a.replace(notes, Value::memo(text)))) return false;
  }
  if (failed("index on NAME", a.create_index("CUSTNAME", "NAME"))) return false;
  return !failed("close", a.close());
}

bool make_dtdir(const fs::path& scratch) {
  Settings settings;
  settings.default_dir = scratch.string();
  Workspace ws(settings);
  return !failed("create DTDIR.QZR",
                 ws.create_table("DTDIR.QZR", {{"TXT1", 'C', 23, 0}, {"DT", 'C', 8, 0}, {"TXT2", 'C', 48, 0}}));
}

// Moves the named files from scratch into dir, in order.
bool put_in_place(const fs::path& scratch, const fs::path& dir, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    std::error_code ec;
    fs::rename(scratch / n, dir / n, ec);
    if (ec) {
      std::fprintf(stderr, "qzrix_demo: %s: %s\n", (dir / n).c_str(), ec.message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool if_missing = false, dtdir_only = false, bad = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--if-missing")) if_missing = true;
    else if (!std::strcmp(argv[i], "--dtdir-only")) dtdir_only = true;
    else if (!dir && argv[i][0] != '-') dir = argv[i];
    else bad = true;
  }
  if (!dir || bad) {
    std::fprintf(stderr, "usage: qzrix_demo [--if-missing] [--dtdir-only] DIR\n");
    return 2;
  }
  const fs::path target(dir);
  const fs::path scratch = target / ".qzrix_demo.tmp";
  std::error_code ec;
  fs::create_directories(target, ec);
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  if (ec) {
    std::fprintf(stderr, "qzrix_demo: %s: %s\n", scratch.c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = true;
  if (!dtdir_only && !(if_missing && fs::exists(target / "CUSTOMER.DBF")))
    ok = make_customers(scratch) && put_in_place(scratch, target, {"CUSTNAME.NTX", "CUSTOMER.DBT", "CUSTOMER.DBF"});
  if (ok && !(if_missing && fs::exists(target / "DTDIR.QZR")))
    ok = make_dtdir(scratch) && put_in_place(scratch, target, {"DTDIR.QZR"});
  fs::remove_all(scratch, ec);
  return ok ? 0 : 1;
}
