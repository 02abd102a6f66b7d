// RecordTest: a test of one record's bytes (record_length() of them, the deletion flag first) that a
// search applies to the records it passes, before it tests its condition itself: a record that fails
// it is one the condition would reject. It has no effect and raises no error.
//
// A scan runs it over a block of records at once (first()): a test made for that (a Block, such as
// the expression language's table of field checks) goes through the block in one loop of its own,
// without a call per record; a test made from a callable per record is called once per record, as
// before. Either kind reads only the bytes it is given and its own constants, so several threads may
// run one test at once; a test made by serial() may not (its callable keeps state of its own or asks
// the console), and a search runs it on the calling thread only.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace qz {

class RecordTest {
 public:
  // A test over a block of records.
  class Block {
   public:
    virtual ~Block() = default;
    // The index of the first of the n records at base (stride bytes apart) that passes; n when none.
    virtual uint32_t first(const char* base, uint32_t n, std::size_t stride) const = 0;
  };

  // No test (false in a condition): every record passes where a test is optional.
  RecordTest() = default;
  RecordTest(std::nullptr_t) {}  // NOLINT: as an empty std::function converts
  explicit RecordTest(std::shared_ptr<const Block> block) : block_(std::move(block)) {}
  // A callable per record (bool(const char* record)).
  template <typename F>
    requires(!std::same_as<std::decay_t<F>, RecordTest> && std::is_invocable_r_v<bool, const F&, const char*>)
  RecordTest(F f) : block_(std::make_shared<const PerRecord<F>>(std::move(f))) {}  // NOLINT: converts as a callable

  // A callable per record that only the calling thread may run.
  template <typename F>
    requires std::is_invocable_r_v<bool, const F&, const char*>
  static RecordTest serial(F f) {
    RecordTest t(std::move(f));
    t.serial_ = true;
    return t;
  }

  explicit operator bool() const { return block_ != nullptr; }
  // True when only the calling thread may run the test (serial(), or a test joined with one).
  bool serial() const { return serial_; }
  // REQUIRES: the test is set (operator bool).
  bool operator()(const char* record) const { return block_->first(record, 1, 0) == 0; }
  uint32_t first(const char* base, uint32_t n, std::size_t stride) const { return block_->first(base, n, stride); }
  // The test that passes what both a and b pass, b asked only of what a passes; either may be unset.
  static RecordTest both(const RecordTest& a, const RecordTest& b);

 private:
  template <typename F>
  struct PerRecord final : Block {
    explicit PerRecord(F fn) : f(std::move(fn)) {}
    uint32_t first(const char* base, uint32_t n, std::size_t stride) const override {
      for (uint32_t k = 0; k < n; ++k)
        if (f(base + k * stride)) return k;
      return n;
    }
    F f;
  };
  struct Both;
  std::shared_ptr<const Block> block_;
  bool serial_ = false;
};

struct RecordTest::Both final : RecordTest::Block {
  Both(RecordTest x, RecordTest y) : a(std::move(x)), b(std::move(y)) {}
  uint32_t first(const char* base, uint32_t n, std::size_t stride) const override {
    for (uint32_t k = 0; (k += a.first(base + k * stride, n - k, stride)) < n; ++k)
      if (b(base + k * stride)) return k;
    return n;
  }
  RecordTest a, b;
};

inline RecordTest RecordTest::both(const RecordTest& a, const RecordTest& b) {
  if (!a) return b;
  if (!b) return a;
  RecordTest t(std::make_shared<const Both>(a, b));
  t.serial_ = a.serial_ || b.serial_;
  return t;
}

}  // namespace qz
