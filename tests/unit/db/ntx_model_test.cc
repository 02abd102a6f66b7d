// The index against an ordered model: random inserts, removes, replaces, seeks and walks in both
// directions over a table of key shapes, after a bulk build and from empty, from a fresh seed each run
// (support/seed.h).
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"
#include "support/seed.h"
#include "unit/db/ntx_test_files.h"
#include "runtime/value/date.h"

namespace qz {
namespace {

using namespace ntx_test;

using Entry = std::pair<std::string, uint32_t>;  // std::string orders its bytes unsigned, like keys
using Model = std::set<Entry>;

// One row of the table of key shapes. KeyGen draws keys from kind, size and dec, and
// Harness::start passes size and dec to the key description and cache_pages to the options.
struct Shape {
  const char* name;
  KeyKind kind;
  int size;
  int dec;
  // Small values make pages leave the cache during a test: C10 holds at most 50 keys a page, so
  // 2000 entries need at least 40 pages against 8 cached.
  std::size_t cache_pages;
};

// Keys drawn so that duplicates, shared prefixes and bytes above 0x7F all occur.
class KeyGen {
 public:
  // Keeps references, so the shape and the generator must outlive it. Harness hands over its own
  // rng_, so keys and choices of operation come from one sequence that the seed repeats.
  KeyGen(const Shape& s, std::mt19937& rng) : s_(s), rng_(rng) {}
  std::string operator()() {
    switch (s_.kind) {
      case KeyKind::C: return char_key(text(), s_.size);
      case KeyKind::N: return number_key(number(), s_.size, s_.dec);
      // One key in twenty is the blank date, the others spread over 60000 days, about 164 years
      // from 1900.
      case KeyKind::D: return date_key(pick(20) == 0 ? kBlankDate : day_number(1900, 1, 1) + pick(60000));
      case KeyKind::T:  // many on one day, some a millisecond apart
        return datetime_key(pick(20) == 0 ? kBlankDate : day_number(2000, 1, 1) + pick(30), pick(kDayMs));
    }
    return {};
  }

 private:
  // Both bounds are inclusive, hence n - 1. n must be at least 1, so callers drawing from the
  // model check first that it is not empty.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string text() {
    static const char kAlphabet[] = "AB Zab\x80\xE9\xFF";
    // sizeof counts the closing NUL, so one is taken off to leave the nine characters. With only
    // nine possible keys, this shape is nearly all duplicates.
    if (s_.size == 1) return std::string(1, kAlphabet[pick(sizeof kAlphabet - 1)]);
    // A shared stem for long keys, so that keys differ only near their end.
    std::string t = s_.size > 40 ? std::string(static_cast<std::size_t>(s_.size - 6), 'M') : "";
    // The length may be 0, and for size 250 the stem of 244 plus 12 characters comes to 256, more
    // than the key holds. The text therefore goes through char_key with the key size.
    int len = pick(std::min(s_.size, 12) + 1);
    // Three times in four the character comes from the first four, "AB Z", which makes shared
    // prefixes likely; otherwise from all nine, including the bytes above 0x7F.
    for (int i = 0; i < len; ++i) t += kAlphabet[pick(pick(4) == 0 ? sizeof kAlphabet - 1 : 4)];
    return t;
  }
  double number() {
    double scale = std::pow(10.0, s_.dec);
    // For N12_2 this is 10^8 - 1 = 99999999, and "-99999999.00" fills the 12 places exactly. For
    // N5_1 it is 99, and "-99.0" fills 5.
    double limit = std::pow(10.0, s_.size - s_.dec - 2) - 1;  // fits with sign and point
    double v = std::uniform_real_distribution<double>(-limit, limit)(rng_);
    if (pick(10) == 0) v = pick(3) - 1;  // many equal keys around 0
    // Rounded to the decimals of the key. A small negative such as -0.3 without decimals becomes
    // minus zero; model and index are given the same key bytes either way.
    return std::round(v * scale) / scale;
  }
  const Shape& s_;
  std::mt19937& rng_;
};

// UniqueKeepsTheFirstRecordOfEachKey picks rows 0, 2 and 4 by position, and a row's place also
// sets its seed, so new rows are best added at the end.
const Shape kShapes[] = {
    {"C1", KeyKind::C, 1, 0, 128},   {"C10", KeyKind::C, 10, 0, 8},
    {"C30", KeyKind::C, 30, 0, 128}, {"C250", KeyKind::C, 250, 0, 16},
    {"N8", KeyKind::N, 8, 0, 128},   {"N12_2", KeyKind::N, 12, 2, 8},
    {"N5_1", KeyKind::N, 5, 1, 128}, {"D8", KeyKind::D, 8, 0, 128}, {"T16", KeyKind::T, 16, 0, 8},
};

// Each shape's seed, from the test's.
uint32_t seed_for(const test::SeedScope& seeded, int i) {
  // Unsigned arithmetic, so a large seed simply wraps. The tests start i at 0, 100, 200 and 300,
  // which keeps their seeds apart.
  return static_cast<uint32_t>(seeded.seed()) + static_cast<uint32_t>(i) * 7919u;
}

// Holds an index and the model it must equal, and makes every change to both. start() must come
// first, as idx_ is null until then. An ASSERT in a helper leaves only that helper, so the loops
// and the tests ask HasFailure() to stop.
class Harness {
 public:
  Harness(const Shape& s, uint32_t seed) : shape_(s), rng_(seed), gen_(s, rng_) {}

  // Opens a new index, bulk built from `initial` random entries.
  void start(std::size_t initial, bool unique) {
    unique_ = unique;
    path_ = temp_path(shape_.name);
    NtxBuilder b(shape_.size);
    for (std::size_t i = 0; i < initial; ++i) {
      std::string k = gen_();
      uint32_t r = next_recno_++;
      b.add(k, r);
      // The builder gets the duplicates too and has to drop them itself. Record numbers rise here,
      // so with K/1 and K/5 a unique model keeps K/1.
      if (!unique_ || !has_key(k)) model_.insert({k, r});
    }
    NtxStatus st;
    auto f = create_posix_file(path_, &st);
    ASSERT_TRUE(f) << st.message();
    NtxOptions o;
    o.cache_pages = shape_.cache_pages;
    NtxKeyDesc d{"KEYEXPR", shape_.size, shape_.dec, unique};
    st = NtxIndex::build(std::move(f), d, b, o, &idx_);
    ASSERT_TRUE(st.ok()) << st.message();
    // The build uses up the builder's entries.
    EXPECT_EQ(b.size(), 0u);
  }

  ~Harness() {
    idx_.reset();
    ::unlink(path_.c_str());
  }

  // Of 100 operations about 45 insert, 35 remove, 5 try to remove an absent entry and 15 replace,
  // so the index grows by some 10. On an empty model every draw becomes an insert, because
  // any_entry() needs an entry.
  void random_ops(int n) {
    for (int i = 0; i < n && !testing::Test::HasFailure(); ++i) {
      int what = pick(100);
      if (what < 45 || model_.empty()) {
        insert(gen_(), next_recno_++);
      } else if (what < 80) {
        Entry e = any_entry();
        bool removed;
        ASSERT_TRUE(idx_->remove(e.first, e.second, &removed).ok());
        EXPECT_TRUE(removed);
        model_.erase(e);
      } else if (what < 85) {
        bool removed;
        // This record number has not been given out, so nothing may be removed even when the key
        // itself exists. An absent entry is still an ok status, reported through the flag.
        ASSERT_TRUE(idx_->remove(gen_(), next_recno_ + 5, &removed).ok());
        EXPECT_FALSE(removed);
      } else {  // a replace: the record keeps its number, its key changes
        Entry e = any_entry();
        ASSERT_TRUE(idx_->remove(e.first, e.second).ok());
        model_.erase(e);
        // In a unique index the new key may already belong to another record. The insert is then
        // refused and the record is gone from both sides.
        insert(gen_(), e.second);
      }
      if (i % 100 == 0)
        for (int j = 0; j < 5; ++j) seek_one();
      if (i % 1000 == 999) verify();
    }
    verify();
  }

  // Pack: records renumbered, the index rebuilt in place.
  void pack() {
    // Entries are added in model order, so equal keys keep their relative order under the new
    // numbers. next_recno_ is not set back and stays above the packed numbers, so later inserts
    // cannot collide.
    NtxBuilder b(shape_.size);
    Model packed;
    uint32_t r = 1;
    for (const Entry& e : model_) {
      b.add(e.first, r);
      packed.insert({e.first, r++});
    }
    model_ = std::move(packed);
    ASSERT_TRUE(idx_->rebuild(b).ok());
    verify();
  }

  // Removes everything, in random order: the tree shrinks back to one empty leaf.
  void drain() {
    while (!model_.empty() && !testing::Test::HasFailure()) {
      Entry e = any_entry();
      ASSERT_TRUE(idx_->remove(e.first, e.second).ok());
      model_.erase(e);
    }
    NtxCheck c;
    ASSERT_TRUE(idx_->check(&c).ok());
    EXPECT_EQ(c.depth, 1);
    EXPECT_EQ(c.pages, 1u);
    ASSERT_TRUE(idx_->first().ok());
    EXPECT_TRUE(idx_->eof() && idx_->bof());
  }

  // The check looks at the tree's structure and counts; the two walks then compare entry by entry,
  // since a matching count alone would not show a wrong key or record.
  void verify() {
    SCOPED_TRACE("entries " + std::to_string(model_.size()));
    NtxCheck c;
    NtxStatus st = idx_->check(&c);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(c.entries, model_.size());
    EXPECT_EQ(c.thin_pages, 0u);
    EXPECT_EQ(c.out_of_order, 0u);
    walk_forward();
    walk_backward();
    for (int i = 0; i < 20; ++i) seek_one();
    for (int i = 0; i < 10 && !model_.empty(); ++i) seek_entry_one();
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  bool has_key(const std::string& k) const {
    // Record numbers start at 1, so {k, 0} sorts before every entry with key k and the search
    // lands on the first of them.
    auto it = model_.lower_bound({k, 0});
    return it != model_.end() && it->first == k;
  }

  // Needs a non-empty model. Returns a copy, so callers can still use the entry after erasing it
  // from the model.
  Entry any_entry() {
    auto it = model_.begin();
    std::advance(it, pick(static_cast<int>(model_.size())));
    return *it;
  }

  void insert(const std::string& k, uint32_t r) {
    bool added;
    NtxStatus st = idx_->insert(k, r, &added);
    ASSERT_TRUE(st.ok()) << st.message();
    // Worked out before the model changes; afterwards has_key() would find the new entry itself.
    bool expect = !(unique_ && has_key(k));
    EXPECT_EQ(added, expect);
    if (expect) model_.insert({k, r});
  }

  void walk_forward() {
    ASSERT_TRUE(idx_->first().ok());
    for (const Entry& e : model_) {
      // Catches an index with too few entries; the eof() test after the loop catches one with too
      // many.
      ASSERT_FALSE(idx_->eof());
      ASSERT_EQ(idx_->key(), e.first);
      ASSERT_EQ(idx_->recno(), e.second);
      ASSERT_TRUE(idx_->next().ok());
    }
    EXPECT_TRUE(idx_->eof());
  }

  void walk_backward() {
    ASSERT_TRUE(idx_->last().ok());
    for (auto it = model_.rbegin(); it != model_.rend(); ++it) {
      ASSERT_FALSE(idx_->eof());
      ASSERT_FALSE(idx_->bof());
      ASSERT_EQ(idx_->key(), it->first);
      ASSERT_EQ(idx_->recno(), it->second);
      ASSERT_TRUE(idx_->prev().ok());
    }
    EXPECT_TRUE(idx_->bof());
    if (!model_.empty()) {
      // Stepping back from the first entry sets BOF but leaves the cursor on that entry.
      EXPECT_EQ(idx_->recno(), model_.begin()->second);
    }
  }

  // A whole key, or for character keys sometimes a prefix of one.
  void seek_one() {
    std::string k = model_.empty() || pick(3) == 0 ? gen_() : any_entry().first;
    // The cut may leave anything from no characters to the whole key. An empty key is a prefix of
    // every entry, so it must find the first one.
    if (shape_.kind == KeyKind::C && pick(2) == 0) k.resize(static_cast<std::size_t>(pick(shape_.size + 1)));
    auto it = model_.lower_bound({k, 0});
    while (it != model_.end() && it->first.compare(0, k.size(), k) < 0) ++it;  // never: keys sort
    bool expect = it != model_.end() && it->first.compare(0, k.size(), k) == 0;
    bool found;
    ASSERT_TRUE(idx_->seek(k, &found).ok());
    ASSERT_EQ(found, expect) << "seek " << k;
    // A seek without a match leaves the cursor at the end, not on the next greater key.
    ASSERT_EQ(idx_->eof(), !expect);
    if (expect) {
      EXPECT_EQ(idx_->key(), it->first);
      EXPECT_EQ(idx_->recno(), it->second);
    }
  }

  // GO to a record, then step both ways from it.
  void seek_entry_one() {
    Entry e = any_entry();
    bool found;
    ASSERT_TRUE(idx_->seek_entry(e.first, e.second, &found).ok());
    ASSERT_TRUE(found);
    auto it = model_.find(e);
    ASSERT_TRUE(idx_->next().ok());
    auto after = std::next(it);
    if (after == model_.end()) {
      EXPECT_TRUE(idx_->eof());
    } else {
      EXPECT_EQ(idx_->recno(), after->second);
    }
    // next() has moved the cursor, so the entry is sought again before stepping back.
    ASSERT_TRUE(idx_->seek_entry(e.first, e.second, &found).ok());
    ASSERT_TRUE(idx_->prev().ok());
    if (it == model_.begin()) {
      EXPECT_TRUE(idx_->bof());
      EXPECT_EQ(idx_->recno(), e.second);
    } else {
      EXPECT_EQ(idx_->recno(), std::prev(it)->second);
    }
  }

  const Shape& shape_;
  std::mt19937 rng_;
  KeyGen gen_;
  std::string path_;
  std::unique_ptr<NtxIndex> idx_;
  Model model_;
  uint32_t next_recno_ = 1;
  bool unique_ = false;
};

TEST(NtxModel, BulkBuildThenRandomChangesMatchTheModel) {
  const test::SeedScope seeded;
  int i = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    Harness h(s, seed_for(seeded, i++));
    // Keys of 250 bytes fit only two to a page, so 300 entries already take at least 150 pages,
    // far more than the 16 cached.
    h.start(s.size == 250 ? 300 : 2000, false);
    h.verify();
    h.random_ops(s.size == 250 ? 1200 : 2000);
    h.pack();
    if (testing::Test::HasFailure()) return;
  }
}

TEST(NtxModel, FromEmptyGrowAndShrink) {
  const test::SeedScope seeded;
  int i = 100;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    Harness h(s, seed_for(seeded, i++));
    h.start(0, false);
    h.verify();
    h.random_ops(2500);
    h.drain();
    if (testing::Test::HasFailure()) return;
  }
}

TEST(NtxModel, UniqueKeepsTheFirstRecordOfEachKey) {
  const test::SeedScope seeded;
  int i = 200;
  // The braces copy the three rows into a list that lives as long as the loop, so the reference
  // Harness keeps stays valid.
  for (const Shape& s : {kShapes[0], kShapes[2], kShapes[4]}) {
    SCOPED_TRACE(s.name);
    Harness h(s, seed_for(seeded, i++));
    // C1 has nine possible keys, so at most nine of its 1500 entries survive the build.
    h.start(1500, true);
    h.verify();
    h.random_ops(1500);
    if (testing::Test::HasFailure()) return;
  }
}

// The bulk build's sort on runs large enough for its radix passes: keys that share long stems (so
// runs are sorted again chunk after chunk), many equal keys, and record numbers that do not come in
// order, against std::sort of the same entries.
TEST(NtxModel, BulkBuildSortsLargeRunsLikeTheModel) {
  struct Case {
    const char* name;
    int size;
    bool unique;
  } cases[] = {{"C3", 3, false}, {"C12", 12, false}, {"C30", 30, false}, {"C30u", 30, true}, {"C250", 250, false}};
  const test::SeedScope seeded;
  std::mt19937 rng(seed_for(seeded, 300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t ks = static_cast<std::size_t>(c.size);
    constexpr uint32_t kEntries = 5000;
    std::vector<uint32_t> recnos(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) recnos[i] = i + 1;
    // Shuffled so that equal keys reach the builder out of record order and the sort has to order
    // them by record number as well.
    std::shuffle(recnos.begin(), recnos.end(), rng);
    static const char* kStems[] = {"JOHN SMITH ", "JOHN SMYTHE ", "JOHANNA ", "J", ""};
    NtxBuilder b(c.size);
    std::vector<Entry> model;
    for (uint32_t r : recnos) {
      std::string k = std::string(kStems[rng() % 5]) + (ks > 200 ? std::string(200, 'M') : "") +
                      std::to_string(rng() % 3000) + (rng() % 2 ? "\xE9" : "");
      k = char_key(k, c.size);
      b.add(k, r);
      model.push_back({k, r});
    }
    model = index_order(std::move(model), c.unique);
    const std::string path = temp_path(c.name);
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    st = NtxIndex::build(create_posix_file(path, &st), {"K", c.size, 0, c.unique}, b, {}, &idx);
    ASSERT_TRUE(st.ok()) << st.message();
    expect_walk(*idx, model);
    idx.reset();
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace qz
