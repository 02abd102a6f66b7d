#include "shell/common/locks.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/progress.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/messages.h"

namespace qz {

namespace {

constexpr std::string_view kUnexpectedEof = "Unexpected EOF condition - Please reindex files";
constexpr double kOpenInterval = 1.0;
constexpr double kLockInterval = 0.5;

// What the helpers show on row 24 while they wait for another user, with the attempts made.
constexpr std::string_view kWaitExclusive = "Waiting for exclusive use of ";
constexpr std::string_view kWaitOpen = "Waiting to open ";
constexpr std::string_view kWaitFileLock = "Waiting for the file lock";
constexpr std::string_view kWaitRecordLock = "Waiting for the lock of record ";
constexpr std::string_view kWaitAppend = "Waiting to add a record";

// The retry intervals of one helper call: each a wait for a key of at most `seconds`. A key ends the
// wait it arrives in; what was typed is not lost but goes on, in order, to whatever reads keys after
// the helper (the prompt, a field), as if the waits had not been there.
class Pauses {
 public:
  explicit Pauses(Runtime& rt) : con_(rt.console()) {}
  ~Pauses() { con_.unread(typed_); }
  Pauses(const Pauses&) = delete;
  Pauses& operator=(const Pauses&) = delete;
  void pause(double seconds) {
    if (const int k = con_.inkey(seconds); k != key::kNone) typed_.push_back(k);
  }

 private:
  Console& con_;
  std::vector<int> typed_;
};

// How many times a retry loop waits `interval` while counting `wait` down to 0 (0: for ever).
uint64_t intervals(double wait, double interval) {
  if (!(wait > 0)) return 0;
  const double n = std::ceil(wait / interval);
  return n < 1e12 ? static_cast<uint64_t>(n) : 0;
}

// The sign that a helper is waiting: shown from its first failed attempt (the wait that follows
// brings it to the screen), the attempts counted, gone when the helper returns, so its caller's
// message lands on row 24 as it was.
class Waiting {
 public:
  // attempts: how many the helper makes at most; 0 for ever.
  Waiting(Runtime& rt, std::string what, uint64_t attempts) : rt_(rt), what_(std::move(what)), attempts_(attempts) {}
  void failed() {
    if (!meter_) meter_.emplace(rt_.progress(), what_, attempts_, ProgressUnit::Attempts, ProgressShow::AtOnce);
    meter_->tick(++failed_);
  }

 private:
  Runtime& rt_;
  std::string what_;
  uint64_t attempts_;
  uint64_t failed_ = 0;
  std::optional<ProgressMeter> meter_;
};

// One attempt at a lock. Another user's lock is retried; a fault (the file could not be read again
// once the lock was granted) goes to the error report and ends the retries.
enum class Attempt { kHeld, kBusy, kFault };
Attempt attempted(Runtime& rt, const Status& st) {
  if (st.ok()) return Attempt::kHeld;
  if (st.in_use()) return Attempt::kBusy;
  rt.check(st);
  return Attempt::kFault;
}

}  // namespace

bool NET_USE(Runtime& rt, std::string_view file, bool ex_use, double wait) {
  Pauses pauses(rt);
  Waiting waiting(rt, std::string(ex_use ? kWaitExclusive : kWaitOpen) + std::string(trim(file)),
                  intervals(wait, kOpenInterval));
  const bool forever = wait == 0;
  while (forever || wait > 0) {
    const Status opened = rt.db().use(file, ex_use ? OpenMode::Exclusive : OpenMode::Default);
    if (opened.refusal()) return false;
    rt.check(opened);
    if (!rt.db().neterr()) return true;
    waiting.failed();
    pauses.pause(kOpenInterval);
    wait -= kOpenInterval;
  }
  return false;
}

bool FIL_LOCK(Runtime& rt, double wait) {
  auto attempt = [&rt] { return attempted(rt, rt.db().current().flock()); };
  if (Attempt a = attempt(); a != Attempt::kBusy) return a == Attempt::kHeld;
  const bool forever = wait == 0;
  Pauses pauses(rt);
  Waiting waiting(rt, std::string(kWaitFileLock), forever ? 0 : 1 + intervals(wait, kLockInterval));
  waiting.failed();
  while (forever || wait > 0) {
    pauses.pause(kLockInterval);
    wait -= kLockInterval;
    if (Attempt a = attempt(); a != Attempt::kBusy) return a == Attempt::kHeld;
    waiting.failed();
  }
  return false;
}

bool REC_LOCK(Runtime& rt, double wait) { return record_lock(rt, wait) == RecordLock::kLocked; }

RecordLock record_lock(Runtime& rt, double wait) {
  if (rt.db().current().eof()) {
    if (wait != 0) return RecordLock::kNoRecord;
    Console& con = rt.console();
    con.clear_eol(23, 1);
    con.qout(kUnexpectedEof);
    con.wait_key(-1);
    rt.db().close_all();
    throw QuitProgram{};
  }
  auto attempt = [&rt] { return attempted(rt, rt.db().current().rlock()); };
  auto outcome = [](Attempt a) { return a == Attempt::kHeld ? RecordLock::kLocked : RecordLock::kReported; };
  if (Attempt a = attempt(); a != Attempt::kBusy) return outcome(a);
  const bool forever = wait == 0;
  Pauses pauses(rt);
  Waiting waiting(rt, std::string(kWaitRecordLock) + std::to_string(rt.db().current().recno()),
                  forever ? 0 : 1 + intervals(wait, kLockInterval));
  waiting.failed();
  while (forever || wait > 0) {
    if (Attempt a = attempt(); a != Attempt::kBusy) return outcome(a);
    waiting.failed();
    pauses.pause(kLockInterval);
    wait -= kLockInterval;
  }
  return RecordLock::kRefused;
}

bool ADD_REC(Runtime& rt, double wait) {
  auto attempt = [&rt] {
    Status s = rt.db().current().append_blank();
    rt.check(s);
    if (rt.db().neterr()) return false;
    rt.check(rt.db().current().skip(0));
    return true;
  };
  if (attempt()) return true;
  const bool forever = wait == 0;
  Pauses pauses(rt);
  Waiting waiting(rt, std::string(kWaitAppend), forever ? 0 : 1 + intervals(wait, kLockInterval));
  waiting.failed();
  while (forever || wait > 0) {
    if (attempt()) return true;
    waiting.failed();
    pauses.pause(kLockInterval);
    wait -= kLockInterval;
  }
  return false;
}

bool may_change(Runtime& rt, std::string_view what) { return !say_read_only(rt, rt.db().current(), what); }

void check_change(Runtime& rt, const WorkArea& area, const Status& status, std::string_view what) {
  const auto why = status.refusal();
  const bool read_only = why && (*why == Notice::Kind::kReadOnly || read_only_here(*why));
  if (read_only && say_read_only(rt, area, what)) return;
  if (why && *why == Notice::Kind::kBinaryMemo) {
    const std::string& m = status.message();
    say_refusal(rt, status, m.substr(0, m.find(':')));
    return;
  }
  rt.check(status);
}

}  // namespace qz
