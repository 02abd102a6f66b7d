/*
 * Opens files, locks files and records, and appends blank records in a shared setting, trying
 * again until it works or the wait runs out. In all four routines a wait of 0 means try forever,
 * and false means the time was used up. Between tries they wait for a key, so a key press shortens
 * the interval but still uses up its full share of the wait.
 */
#include "shell/locks/locks.h"

#include "runtime/runtime.h"

namespace qz {

namespace {

constexpr std::string_view kUnexpectedEof = "Unexpected EOF condition - Please reindex files";
constexpr double kOpenInterval = 1.0;
constexpr double kLockInterval = 0.5;

// A retry interval: a wait for a key of at most `seconds`; a key ends it and is consumed.
void pause(Runtime& rt, double seconds) { rt.console().inkey(seconds); }


}  // namespace

bool NET_USE(Runtime& rt, std::string_view file, bool ex_use, double wait) {
  // Taken before the loop because wait is counted down and goes below 0 even when there is no
  // limit. A wait of 2 gives two tries; a negative one gives none.
  const bool forever = wait == 0;
  while (forever || wait > 0) {
    rt.check(rt.db().use(file, ex_use ? OpenMode::Exclusive : OpenMode::Default));
    if (!rt.db().neterr()) return true;
    pause(rt, kOpenInterval);
    wait -= kOpenInterval;
  }
  return false;
}

bool FIL_LOCK(Runtime& rt, double wait) {
  // The first try is outside the loop, so even a negative wait gets one. A wait of 1 gives three
  // tries in all, each later one after a pause.
  if (rt.db().current().flock()) return true;
  const bool forever = wait == 0;
  while (forever || wait > 0) {
    pause(rt, kLockInterval);
    wait -= kLockInterval;
    if (rt.db().current().flock()) return true;
  }
  return false;
}

bool REC_LOCK(Runtime& rt, double wait) {
  // At end of file there is no record to lock. A caller with a time limit gets false at once; one
  // that would wait forever gets the message, and after a key all files are closed and the program
  // is left.
  if (rt.db().current().eof()) {
    if (wait != 0) return false;
    Console& con = rt.console();
    con.clear_eol(23, 1);
    con.qout(kUnexpectedEof);
    con.wait_key(-1);
    rt.db().close_all();
    throw QuitProgram{};
  }
  if (rt.db().current().rlock()) return true;
  const bool forever = wait == 0;
  while (forever || wait > 0) {
    if (rt.db().current().rlock()) return true;
    pause(rt, kLockInterval);
    wait -= kLockInterval;
  }
  return false;
}

bool ADD_REC(Runtime& rt, double wait) {
  // One try at appending. A refusal shown by neterr gives false and is tried again; the status
  // itself goes to rt.check first.
  auto attempt = [&rt] {
    Status s = rt.db().current().append_blank();
    rt.check(s);
    if (rt.db().neterr()) return false;
    rt.check(rt.db().current().skip(0));
    return true;
  };
  if (attempt()) return true;
  const bool forever = wait == 0;
  while (forever || wait > 0) {
    if (attempt()) return true;
    pause(rt, kLockInterval);
    wait -= kLockInterval;
  }
  return false;
}

}  // namespace qz
