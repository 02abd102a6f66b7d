#include "runtime/console/headless.h"

#include "runtime/error.h"

namespace qz {

HeadlessTerminal::HeadlessTerminal(bool colour) : colour_(colour) {}

void HeadlessTerminal::type(std::string_view text) {
  for (char c : text) key(static_cast<unsigned char>(c));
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
}

int HeadlessTerminal::wait_key(int64_t timeout_ms) {
  const int64_t start = clock_.now_ms();
  while (script_.empty() && timeout_ms < 0 && !idle_.empty()) {
    auto f = std::move(idle_.front());
    idle_.pop_front();
    f();
  }
  if (script_.empty() && timeout_ms < 0) throw QuitProgram{};
  if (!script_.empty() && !(script_.front().when_waiting && timeout_ms == 0)) {
    const int64_t arrives = script_.front().at_ms;
    if (timeout_ms < 0 || arrives <= start + timeout_ms) {
      clock_.advance_to(arrives);
      int code = script_.front().code;
      script_.pop_front();
      waits_.push_back(Wait{start, timeout_ms, code});
      return code;
    }
  }
  clock_.advance(timeout_ms);
  waits_.push_back(Wait{start, timeout_ms, 0});
  return 0;
}

}  // namespace qz
