/*
 * Plays a scripted keyboard against a virtual clock. The typing methods all append to one queue,
 * which wait_key() and take_arrived() consume from the front, so an entry not yet due holds back
 * those behind it. A wait first runs the timed calls that fall within it, then idle calls if it is
 * endless and the queue is empty, and only then delivers a key or times out. wait_key_or() polls
 * real descriptors first and leaves the rest to wait_key().
 */
#include "runtime/console/headless.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"
#include "runtime/error.h"

namespace qz {

HeadlessTerminal::HeadlessTerminal(bool colour) : colour_(colour) {}

void HeadlessTerminal::type(std::string_view text) {
  // Without the cast a byte from 0x80 up could become a negative code, the range of the function
  // keys.
  for (char c : text) key(static_cast<unsigned char>(c));
}

void HeadlessTerminal::type_utf8(std::string_view text) {
  // Each call decodes on its own: a lone ESC at the end becomes Esc, an unfinished sequence is
  // dropped.
  for (int k : decode_keys(text)) key(k);
}

void HeadlessTerminal::key(int code) { script_.push_back(Scripted{0, code}); }

void HeadlessTerminal::key_at(int64_t at_ms, int code) { script_.push_back(Scripted{at_ms, code}); }

void HeadlessTerminal::answer(int code) { script_.push_back(Scripted{0, code, true}); }

void HeadlessTerminal::paste(std::string_view text) {
  for (char c : text) paste_key(static_cast<unsigned char>(c));
}

void HeadlessTerminal::paste_key(int code) { script_.push_back(Scripted{0, code, false, true}); }

void HeadlessTerminal::take_arrived(std::deque<int>& into) {
  while (!script_.empty() && script_.front().pasted && script_.front().at_ms <= clock_.now_ms()) {
    into.push_back(script_.front().code);
    script_.pop_front();
  }
}

void HeadlessTerminal::present(const Screen& screen) {
  shown_ = screen;
  ++presents_;
  std::vector<std::function<bool()>> waiting;
  waiting.swap(on_present_);  // a call may add more
  std::erase_if(waiting, [](const std::function<bool()>& f) { return f(); });
  // Those still waiting go back in front of any added during the calls, which keeps the order of
  // registration.
  on_present_.insert(on_present_.begin(), waiting.begin(), waiting.end());
}

void HeadlessTerminal::at_time(int64_t at_ms, std::function<void()> f) { timed_.emplace(at_ms, std::move(f)); }

int HeadlessTerminal::wait_key(int64_t timeout_ms) {
  const int64_t start = clock_.now_ms();
  // Timed calls due before this wait would end: by a key's arrival, its time-out, or (waiting for
  // ever with nothing scripted) at all.
  while (!timed_.empty()) {
    const int64_t due = timed_.begin()->first;
    // Strictly less: at equal times the timed call runs before the key, and one due exactly at the
    // time-out still runs.
    const bool by_key = !script_.empty() && script_.front().at_ms < due;
    const bool by_timeout = timeout_ms >= 0 && start + timeout_ms < due;
    if (by_key || by_timeout) break;
    auto f = std::move(timed_.begin()->second);
    // Removed before it runs, since f may schedule more calls; the loop then looks at the queue
    // afresh.
    timed_.erase(timed_.begin());
    clock_.advance_to(due);
    f();
  }
  while (script_.empty() && timeout_ms < 0 && !idle_.empty()) {
    auto f = std::move(idle_.front());
    idle_.pop_front();
    f();
  }
  if (script_.empty() && timeout_ms < 0) throw QuitProgram{};
  if (!script_.empty() && !(script_.front().when_waiting && timeout_ms == 0)) {
    // An answer's second counts from this wait: begun at 2000 it arrives at 3000, so a 500 ms wait
    // times out and the next, from 2500, expects it at 3500.
    const int64_t arrives = script_.front().when_waiting ? std::max(script_.front().at_ms, start + kReadingMs)
                                                          : script_.front().at_ms;
    if (timeout_ms < 0 || arrives <= start + timeout_ms) {
      clock_.advance_to(arrives);
      int code = script_.front().code;
      script_.pop_front();
      waits_.push_back(Wait{start, timeout_ms, code});
      return code;
    }
  }
  // Only a finite wait gets here; an endless one has returned a key or thrown.
  clock_.advance_to(start + timeout_ms);
  waits_.push_back(Wait{start, timeout_ms, 0});
  return 0;
}

int HeadlessTerminal::wait_key_or(int64_t timeout_ms, std::span<const int> fds) {
  if (fds.empty()) return wait_key(timeout_ms);
  const int64_t start = clock_.now_ms();
  // How long the descriptors may be waited for: the wait's length, up to a key due within it.
  int64_t real_ms = timeout_ms < 0 ? kLongestRealWaitMs : timeout_ms;
  const bool key_in_wait = !script_.empty() && !(script_.front().when_waiting && timeout_ms == 0) &&
                           (timeout_ms < 0 || script_.front().at_ms <= start + timeout_ms);
  if (key_in_wait) {
    if (script_.front().at_ms <= start) return wait_key(timeout_ms);
    real_ms = script_.front().at_ms - start;
  }
  std::vector<struct pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  const auto began = std::chrono::steady_clock::now();
  const int ready = ::poll(p.data(), p.size(), static_cast<int>(std::min(real_ms, kLongestRealWaitMs)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  if (ready > 0) {
    // Capped so that a late return from poll cannot carry the clock past the key or the time-out.
    clock_.advance(std::min<int64_t>(took.count(), real_ms));
    return key::kNone;
  }
  if (key_in_wait || timeout_ms >= 0) return wait_key(timeout_ms);
  throw QuitProgram{};
}

}  // namespace qz
