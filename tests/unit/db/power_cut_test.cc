// Power cuts during every command that changes an indexed file. The command runs with the OS seam
// recording its changes (power_cut.h); at each of its syncs, and at the end, the files are built as
// a power cut there could have left them (every change not yet synced lost; every one kept; and a
// sample of the others, some writes torn), opened, and judged:
//   - the data file opens (a set of renames cut short is finished by the open);
//   - every record the command did not change is there as it was, and what it changed is as its
//     promise says (Promise below);
//   - each index is true to the data, or its open says it may be out of date.
//
// Committed: a command that returned after its last sync. REPLACE ALL and APPEND FROM sync what
// they wrote as they end; PACK, ZAP, REINDEX, INDEX ON and the structure rebuild put synced files in
// place by renames whose directory is synced. A REPLACE or an APPEND BLANK promises nothing: it
// syncs only what keeps the files sound (an index it changed, with the data, before the marks go; an
// appended record before its count), and a power cut may lose it even after it returned.
//
// QZ_POWERCUT_DRAWS sets the random states drawn at each cut point (make powercut draws many).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "index_commands.h"
#include "power_cut.h"
#include "support/seed.h"
#include "support/status.h"

namespace qz {
namespace {

using namespace testing_db;

// The simulator itself, on a few changes whose fates are known: a file synced keeps its writes; a
// write after the sync is lost, kept, or torn after a whole sector; a name made after the last sync
// of the directory is there or not, and a second one only with the first; a file keeps its identity.
TEST(PowerCuts, KeepWhatWasSyncedAndMayLoseOrTearTheRest) {
  test::SeedScope seed;
  std::mt19937_64 rng(seed.seed());
  const std::string dir = scratch_dir();
  write_file(dir + "/A", std::string(1024, 'a'));
  FileId a_id;
  ASSERT_TRUE(file_id(dir + "/A", &a_id));
  PowerCuts cuts(dir);
  {
    OsFile a, b;
    ASSERT_EQ(OsFile::open(dir + "/A", true, &a), 0);
    ASSERT_EQ(a.write_at(0, std::string(1024, 'b').data(), 1024), 0);
    ASSERT_EQ(a.sync(), 0);
    ASSERT_EQ(a.write_at(0, std::string(1024, 'c').data(), 1024), 0);  // two sectors
    ASSERT_EQ(OsFile::create(dir + "/B", CreatePolicy::Private, &b), 0);
    ASSERT_EQ(b.write_at(0, "bee", 3), 0);
    ASSERT_EQ(os_link(dir + "/B", dir + "/C"), 0);
  }
  cuts.stop();
  EXPECT_EQ(cuts.unplaced(), 0);
  ASSERT_EQ(cuts.cut_points().size(), 2u);  // before the sync, and the end
  std::set<std::string> seen;
  for (int d = 0; d < 200; ++d) {
    const auto draw = d == 0 ? PowerCuts::Draw::kSyncedOnly : d == 1 ? PowerCuts::Draw::kEverything : PowerCuts::Draw::kAny;
    cuts.build(cuts.cut_points()[1], draw, rng);
    const std::string a = read_file(dir + "/A");
    ASSERT_EQ(a.size(), 1024u);
    const std::string sectors = a.substr(0, 1) + a.substr(512, 1);
    ASSERT_TRUE(a == std::string(512, sectors[0]) + std::string(512, sectors[1])) << "torn inside a sector";
    ASSERT_TRUE(sectors == "bb" || sectors == "cb" || sectors == "cc") << sectors;
    ASSERT_TRUE(same_file(dir + "/A", a_id));
    const bool b = std::filesystem::exists(dir + "/B"), c = std::filesystem::exists(dir + "/C");
    ASSERT_TRUE(b || !c) << "a later name kept without the earlier";
    if (c) ASSERT_TRUE(same_file(dir + "/B", dir + "/C"));
    if (d == 0) EXPECT_EQ(sectors + (b ? "B" : "") + (c ? "C" : ""), "bb");
    if (d == 1) EXPECT_EQ(sectors + (b ? "B" : "") + (c ? "C" : ""), "ccBC");
    seen.insert(sectors + (b ? "B" : "") + (c ? "C" : ""));
  }
  for (const char* s : {"bb", "cb", "cc", "bbB", "ccBC"}) EXPECT_TRUE(seen.count(s)) << s << " never drawn";
}

// What a command promises of the records at a power cut.
enum class Promise {
  kNothing,  // synced by no one: each record it changed old or new (a field written across a sector
             // boundary may be new in one sector and old in the other), a record it appended whole
             // or not there; the same after it returned
  kDurable,  // synced as it ends: so until it returned, and after that every change is there
  kAtomic,   // put in place by renames as one: the records as before or as after, whole
};

// Beside those of index_commands.h: a replace that no key sees, an append of several blocks, and the
// commands that rebuild files.
const Command kMore[] = {
    {"REPLACE of a field in no key (CUSTN only)", false,
     [](Workspace& ws) {
       WorkArea& a = ws.current();
       a.close_indexes();
       QZ_RETURN_IF_FAILED(a.open_index("CUSTN"));
       QZ_RETURN_IF_FAILED(a.go_to(7));
       if (!a.rlock().ok()) return Status::error(ErrorKind::NotLocked, "rlock");
       return a.replace("N", Value::number(999, 6, 0));
     }},
    {"APPEND FROM ... SDF, several blocks", false,
     [](Workspace& ws) {
       if (!ws.current().flock().ok()) return Status::error(ErrorKind::NotLocked, "flock");
       return ws.append_from("BIG", true);
     }},
    {"REINDEX", true, [](Workspace& ws) { return ws.current().reindex(); }},
    {"INDEX ON NAME TO CUSTN", false,
     [](Workspace& ws) {
       if (!ws.current().flock().ok()) return Status::error(ErrorKind::NotLocked, "flock");
       return ws.current().create_index("CUSTN", "NAME");
     }},
    {"the structure rebuild", true,
     [](Workspace& ws) {
       // As the structure editor makes it: the records copied into TDBFQZR.DBF with a memo field
       // added, the index on NAME built again over it, and the three put in place as one.
       WorkArea& a = ws.current();
       std::vector<FieldDesc> fields;
       for (int i = 0; i < a.field_count(); ++i) fields.push_back(a.field(i));
       fields.push_back({"NOTE", 'M', 10, 0});
       Workspace::RestructureCounts counts;
       QZ_RETURN_IF_FAILED(ws.restructure(a.number(), "TDBFQZR", fields, {}, &counts));
       QZ_RETURN_IF_FAILED(a.close());
       QZ_RETURN_IF_FAILED(ws.use_in(Workspace::kTargetArea, "TDBFQZR", OpenMode::Exclusive));
       QZ_RETURN_IF_FAILED(ws.current().create_index("TDBFQZR", "NAME"));
       QZ_RETURN_IF_FAILED(ws.current().close());
       const std::string dir = ws.settings().default_dir;
       return ws.install_rebuilt("TDBFQZR", "CUST", {{dir + "/TDBFQZR.NTX", dir + "/CUSTN.NTX"}});
     }},
};

struct Case {
  const Command* command;
  Promise promise;
  std::vector<std::string> indexes = {kIndexes[0], kIndexes[1]};  // those it keeps
};

const Case kCases[] = {
    {&kCommands[0], Promise::kNothing},  // REPLACE of a key
    {&kCommands[1], Promise::kDurable},  // REPLACE ALL of a key
    {&kCommands[2], Promise::kNothing},  // APPEND BLANK
    {&kCommands[3], Promise::kDurable},  // APPEND FROM ... SDF
    {&kCommands[4], Promise::kDurable},  // APPEND FROM ... SDF, indexes built again
    {&kCommands[5], Promise::kAtomic},   // ZAP
    {&kCommands[6], Promise::kAtomic},   // PACK
    {&kMore[0], Promise::kNothing, {kIndexes[0]}},
    {&kMore[1], Promise::kDurable},
    {&kMore[2], Promise::kAtomic},
    {&kMore[3], Promise::kAtomic},
    {&kMore[4], Promise::kAtomic},
};

// The data file as an open shows it.
struct Records {
  Status opened;
  uint16_t header_length = 0;
  std::vector<std::string> bytes;  // each record's, flag byte first
  std::vector<Notice> notices;
};

Records read_records(const std::string& dir) {
  auto rt = make_runtime(dir);
  Records out;
  out.opened = rt->db().use("CUST", OpenMode::Shared);
  if (!out.opened.ok()) return out;
  WorkArea& a = rt->db().current();
  out.header_length = a.header_length();
  out.notices = a.notices();
  const uint32_t n = a.lastrec();
  for (uint32_t r = 1; r <= n; ++r) {
    EXPECT_OK(a.go_to(r));
    out.bytes.emplace_back(a.record_bytes(), a.record_length());
  }
  return out;
}

// Whether seen is was or now in each of the disk's sectors (the record starts at offset `at`).
bool old_or_new_by_sector(const std::string& seen, const std::string& was, const std::string& now, uint64_t at) {
  constexpr uint64_t kSector = 512;
  if (seen.size() != was.size() || seen.size() != now.size()) return false;
  for (std::size_t i = 0; i < seen.size();) {
    const std::size_t n = std::min<std::size_t>(seen.size() - i, kSector - (at + i) % kSector);
    if (seen.compare(i, n, was, i, n) != 0 && seen.compare(i, n, now, i, n) != 0) return false;
    i += n;
  }
  return true;
}

// "" when the records seen keep the promise, else what is wrong.
std::string judge(const Records& seen, const Records& before, const Records& after, Promise promise, bool returned) {
  if (!seen.opened.ok()) return "the data file does not open: " + seen.opened.message();
  for (const Notice& n : seen.notices)
    if (n.kind == Notice::Kind::kMemoMissing) return "its memo file is missing: " + n.detail;
  if (seen.bytes == after.bytes) return "";
  if (promise != Promise::kNothing && returned) return "the command returned, its changes are not all there";
  if (promise == Promise::kAtomic)
    return seen.bytes == before.bytes ? "" : "the records are neither the old ones nor the new";
  if (seen.header_length != before.header_length) return "another header";
  if (seen.bytes.size() < before.bytes.size()) return "records lost: " + std::to_string(seen.bytes.size());
  if (seen.bytes.size() > after.bytes.size()) return "records that no one wrote: " + std::to_string(seen.bytes.size());
  for (std::size_t r = 0; r < seen.bytes.size(); ++r) {
    const uint64_t at = seen.header_length + r * seen.bytes[r].size();
    const bool fine = r < before.bytes.size() ? old_or_new_by_sector(seen.bytes[r], before.bytes[r], after.bytes[r], at)
                                              : seen.bytes[r] == after.bytes[r];
    if (!fine) return "record " + std::to_string(r + 1) + " is neither old nor new: '" + seen.bytes[r] + "'";
  }
  return "";
}

int draws_per_cut() {
  const char* env = std::getenv("QZ_POWERCUT_DRAWS");
  return env && *env ? std::max(0, std::atoi(env)) : 6;
}

class PowerCut : public IndexedFilesTest, public ::testing::WithParamInterface<Case> {
 protected:
  // BIG.TXT: lines enough for two of the blocks a batch writes at a time (256 KB).
  void SetUp() override {
    IndexedFilesTest::SetUp();
    std::string big;
    for (int i = 0; i < 4500; ++i) {
      std::string line = name_of(3000 + i);
      line.resize(40, ' ');
      big += line + "CITY7               " + std::to_string(200000 + i) + "\r\n";
    }
    write_file(path("BIG.TXT"), big);
    baseline_["BIG.TXT"] = big;
  }
};

TEST_P(PowerCut, NoCommittedRecordIsLostAndNoIndexIsSilentlyWrong) {
  const Case& k = GetParam();
  const Command& c = *k.command;
  test::SeedScope seed;
  std::mt19937_64 rng(seed.seed());
  const Records before = read_records(dir);
  std::size_t returned = 0;
  PowerCuts cuts(dir);
  {
    auto rt = make_runtime(dir);
    ASSERT_TRUE(open_for(rt->db(), c).ok());
    const Status st = c.run(rt->db());
    ASSERT_TRUE(st.ok()) << st.message();
    returned = cuts.now();
  }  // closed: what the close writes is recorded too
  cuts.stop();
  EXPECT_EQ(cuts.unplaced(), 0);
  const Records after = read_records(dir);
  int states = 0, stale = 0, failures = 0;
  for (std::size_t at : cuts.cut_points()) {
    for (int d = 0; d < 2 + draws_per_cut() && failures < 3; ++d) {
      const auto draw = d == 0 ? PowerCuts::Draw::kSyncedOnly : d == 1 ? PowerCuts::Draw::kEverything : PowerCuts::Draw::kAny;
      cuts.build(at, draw, rng);
      ++states;
      std::string wrong = judge(read_records(dir), before, after, k.promise, at >= returned);
      for (const IndexVerdict& v : check_indexes(dir, "CUST", k.indexes)) {
        if (wrong.empty() && !v.wrong.empty()) wrong = v.wrong;
        stale += v.stale;
      }
      if (wrong.empty()) continue;
      ++failures;
      ADD_FAILURE() << "cut before change " << at << " (" << cuts.change_at(at) << "), draw " << d << ": " << wrong
                    << (failures == 1 ? "\nthe changes before it:\n" + cuts.changes_before(at) : "");
    }
  }
  std::printf("[ %-42s %5d states at %3zu cut points, %4d stale index opens ]\n", c.name, states,
              cuts.cut_points().size(), stale);
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.command->name; }

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.command->name; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
    else if (!n.empty() && n.back() != '_') n += '_';
  }
  while (!n.empty() && n.back() == '_') n.pop_back();
  return n;
}

INSTANTIATE_TEST_SUITE_P(Commands, PowerCut, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace qz
