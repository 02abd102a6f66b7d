#!/usr/bin/env bash
# Files the user may read but not write, in the real binary on a real terminal (tmux at 80 x 25). First
# as an ordinary user (root may write any file: as root, the program runs as uid 65534): another user's
# 644 files (mode 444 ones when the test runs as an ordinary user) open with the notice, a change and
# PACK say so at once and leave the file open on its record, and a directory under the name says what
# it is. Then on a read-only mount (root only), where even root may not write: the same notice, and
# INDEX ON says why it cannot write its index.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-readonly-$$"
source "$(dirname "$0")/tmux_session.sh"
mounted=""
trap '[ -n "$mounted" ] && umount "$mounted"; tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
tool="$build/interop/commands_tool"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }
die() { say_fail "$@" 2>/dev/null; exit 1; }
notice=" File PEOPLE.DBF is read-only for you...Changes not possible"

# Types a line and waits until row 24 begins with text; fails when it takes a second or more (a retry
# would take five).
at_once() {
  local started took
  started=$(date +%s%N)
  t send-keys -t qz -l "$1"  # literally: "DELETE" alone is also the name of a key
  t send-keys -t qz Enter
  wait_for "^$(sed 's/[].[*^$\\]/\\&/g' <<<"$2")" 3 || return 1
  took=$(( ($(date +%s%N) - started) / 1000000 ))
  [ "$took" -lt 1000 ] || failed "'$1' answered after $took ms"
  check_row_is 24 "$2"
}
# The pane's program is at its prompt again, on record $1 of PEOPLE, with no error report.
still_open_on() {
  t send-keys -t qz "? ALIAS() + STR(RECNO(), 3)" Enter
  wait_for "^PEOPLE  $1$" || return 1
  shows "QUIT? (Q/A/I)" && failed "an error report"
  return 0
}

"$tool" "$work" people >/dev/null || die "fixture"
"$tool" "$work" shell "USE PEOPLE EXCL" "INDEX ON NAME TO BYNAME" >/dev/null || die "index"
mkdir "$work/ADIR.DBF"
as_user=""
program="$qzrix"
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || die "setpriv missing: an ordinary user cannot be played"
  chmod 755 "$work"
  # The build tree may lie where that user may not go (under /root): the program goes with the files.
  program="$work/qzrix"
  cp "$qzrix" "$program" && chmod 755 "$program" || die "copy of the program"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
else
  chmod 444 "$work"/PEOPLE.*
fi
session "env HOME='$work' $as_user '$program'" || exit 1
wait_for "^ \." || exit 1
at_once "USE PEOPLE INDEX BYNAME" "$notice"
t send-keys -t qz "SKIP 2" Enter
still_open_on 4 || exit 1
for change in "REPLACE NAME WITH 'X'" "DELETE" "APPEND BLANK" "PACK" "ZAP" "EDIT"; do
  at_once "$change" "$notice"
  still_open_on 4 || exit 1
done
at_once "USE ADIR" " File ADIR.DBF is a directory...Not opened"
t send-keys -t qz "QUIT" Enter
sleep 0.3
t kill-server 2>/dev/null

# A read-only mount: a file system of our own, filled, then made read-only.
if [ "$(id -u)" -ne 0 ]; then
  echo "read-only mount: needs root, skipped"
  finish "read-only e2e"
fi
ro="$work/ro"
mkdir "$ro"
if ! mount -t tmpfs -o size=4m qzrix-ro "$ro"; then
  echo "read-only mount: mount -t tmpfs refused here, skipped"
  finish "read-only e2e"
fi
mounted="$ro"
cp "$work"/PEOPLE.* "$work"/BYNAME.NTX "$ro"/
chmod 644 "$ro"/*
mount -o remount,ro "$ro" || die "remount read-only refused"
session "cd '$ro' && env HOME='$work' '$qzrix'" || exit 1
wait_for "^ \." || exit 1
at_once "USE PEOPLE INDEX BYNAME" "$notice"
at_once "REPLACE ALL AGE WITH 1" "$notice"
still_open_on 2 || exit 1
at_once "INDEX ON AGE TO BYAGE" " File BYAGE.NTX is read-only for you...Changes not possible"
t send-keys -t qz "QUIT" Enter
sleep 0.3
finish "read-only e2e"
