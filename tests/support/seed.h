// The seed of a randomised test. Each run draws a fresh one; QZ_TEST_SEED=<n> in the environment
// replays a run, every randomised test then taking n. A test holds a SeedScope for as long as it uses
// its seed: each failure in the scope says "replay with QZ_TEST_SEED=<n>", and so does a crash that
// the sanitizers report while it is held (which ends the run before any trace is printed).
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_SEED_AT_DEATH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_SEED_AT_DEATH 1
#endif
#endif
#ifdef QZ_SEED_AT_DEATH
#include <sanitizer/common_interface_defs.h>
#endif

namespace qz::test {

// QZ_TEST_SEED when it is set (a value that is no number fails the test), else a fresh seed.
inline uint64_t test_seed() {
  if (const char* env = std::getenv("QZ_TEST_SEED"); env && *env) {
    const std::string_view v(env);
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size()) return n;
    ADD_FAILURE() << "QZ_TEST_SEED=" << v << " is not a number";
  }
  return std::random_device{}();
}

inline constexpr const char* kReplayWith = "replay with QZ_TEST_SEED=";

inline std::string replay_note(uint64_t seed) { return kReplayWith + std::to_string(seed); }

class SeedScope {
 public:
  SeedScope() : seed_(test_seed()), trace_(__FILE__, __LINE__, replay_note(seed_)), outer_(held()) {
    held() = this;
#ifdef QZ_SEED_AT_DEATH
    __sanitizer_set_death_callback(&at_death);
#endif
  }
  ~SeedScope() { held() = outer_; }
  SeedScope(const SeedScope&) = delete;
  SeedScope& operator=(const SeedScope&) = delete;

  uint64_t seed() const { return seed_; }

 private:
  static SeedScope*& held() {
    static SeedScope* scope = nullptr;
    return scope;
  }
  static void at_death() {
    // Nothing is allocated here: the report may have come from a damaged heap.
    if (const SeedScope* s = held())
      std::fprintf(stderr, "%s%llu\n", kReplayWith, static_cast<unsigned long long>(s->seed_));
  }

  const uint64_t seed_;
  const testing::ScopedTrace trace_;
  SeedScope* const outer_;
};

}  // namespace qz::test
