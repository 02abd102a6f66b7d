// The headless back end: no terminal at all. Keys are scripted, each arriving at a virtual time; waits
// advance the virtual clock instead of sleeping, so a five-second retry costs no real time and the
// sequence of attempts stays exact. present() copies the model, so tests assert on what was shown.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "runtime/console/terminal.h"

namespace qz {

class HeadlessTerminal final : public Terminal {
 public:
  explicit HeadlessTerminal(bool colour = true);

  // Scripts keys, delivered in the order scripted, never before their time.
  //   type(), key(): keys typed one by one, each after the screen showed what came before: a key
  //     arrives when something waits for one (a wait of no time, a poll, included) but is not handed
  //     over by take_arrived(), so the screen is presented before each. type() queues one key per
  //     byte ('\r' is Enter).
  //   key_at(): one key that arrives at the given virtual time.
  //   answer(): one key pressed by someone who has read the question: it arrives a second
  //     (kReadingMs) after the program began to wait for it, and a wait of no time (a poll, as
  //     discarding the type-ahead makes) does not see it. How a test answers a question that first
  //     discards what was typed ahead and ignores the keys of its first moments (the error report).
  //   paste(), paste_key(): keys that have all arrived already (type-ahead): take_arrived() hands
  //     them over without a wait, so nothing is presented in between.
  void type(std::string_view text);
  //   type_utf8(): UTF-8 text decoded into keys as the tty back end decodes what a terminal sends (a
  //     character outside code page 437 comes as a kUnicode key), then as type().
  void type_utf8(std::string_view text);
  void key(int code);
  void key_at(int64_t at_ms, int code);
  void answer(int code);
  void paste(std::string_view text);
  void paste_key(int code);
  std::size_t keys_left() const { return script_.size(); }
  // Runs f once, the next time the script is used up while something waits for ever for a key (the
  // program is idle: at the prompt, in a read). f may look at the program's state, act as another
  // user, and script more keys; when it scripts none, the input ends there.
  void on_idle(std::function<void()> f) { idle_.push_back(std::move(f)); }
  // Runs f once when the virtual clock reaches at_ms inside a wait (before a key that arrives later,
  // or the wait's end): another user acting while the program retries. Timed calls run in the order
  // of their times; f may script keys.
  void at_time(int64_t at_ms, std::function<void()> f);

  // Runs f after each present until it answers true: a test that waits for what a program run on a
  // terminal draws (its prompt, a line saying it is ready) before it types to it.
  void on_present(std::function<bool()> f) { on_present_.push_back(std::move(f)); }

  // Every wait_key() call, for asserting retry pacing: when it began, what it allowed, how it ended.
  struct Wait {
    int64_t start_ms;
    int64_t timeout_ms;
    int key;  // 0 on time-out
  };
  const std::vector<Wait>& waits() const { return waits_; }
  // Empties that log: a caller that runs for ever (a fuzz target) and asserts nothing on it.
  void forget_waits() { waits_.clear(); }

  // wait_key_or(): the descriptors are real (a program's output), the keys virtual. A key due within
  // the wait comes at once, as a scripted key does to any wait; otherwise the descriptors are polled
  // in real time for the wait's length (for a key due later, until its time), at most
  // kLongestRealWaitMs, and the virtual clock moves on as real time did. A wait for ever with nothing
  // scripted that sees nothing in that time ends the input as wait_key() does; the idle calls do not
  // run meanwhile (the program is busy, not the shell idle).
  static constexpr int64_t kLongestRealWaitMs = 10000;
  static constexpr int64_t kReadingMs = 1000;
  // What shown_rows() says (25 unless a test plays a terminal one row short).
  void set_shown_rows(int rows) { shown_rows_ = rows; }

  const Screen& shown() const { return shown_; }
  int presents() const { return presents_; }
  VirtualClock& vclock() { return clock_; }

  void present(const Screen& screen) override;
  void take_arrived(std::deque<int>& into) override;
  int wait_key(int64_t timeout_ms) override;
  int wait_key_or(int64_t timeout_ms, std::span<const int> fds) override;
  int shown_rows() const override { return shown_rows_; }
  bool has_colour() const override { return colour_; }
  Clock& clock() override { return clock_; }

 private:
  struct Scripted {
    int64_t at_ms;
    int code;
    bool when_waiting = false;  // answer(): not seen by a wait of no time
    bool pasted = false;        // paste(): arrived already, handed over by take_arrived()
  };
  bool colour_;
  VirtualClock clock_;
  std::deque<Scripted> script_;
  std::deque<std::function<void()>> idle_;
  std::multimap<int64_t, std::function<void()>> timed_;
  std::vector<std::function<bool()>> on_present_;
  std::vector<Wait> waits_;
  Screen shown_;
  int presents_ = 0;
  int shown_rows_ = kRows;
};

}  // namespace qz
