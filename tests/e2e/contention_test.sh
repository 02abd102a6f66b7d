#!/usr/bin/env bash
# Two real shells on one file, each in its own tmux pane of 80 x 25: while the second has the file
# open shared, PACK in the first retries for about five seconds (the bottom row saying so meanwhile),
# gives its message, and leaves the file open again (shared, with its index, on the first record);
# once the second closes the file, PACK goes through.
#   $1 the qzrix binary, $2 the build folder
set -u
qzrix=$(readlink -f "$1")
tool="$2/interop/commands_tool"
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }

sock="qz-contention-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail=0
t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t "qz:$1"; }
row() { screen "$1" | sed -n "$(( $2 + 1 ))p"; }
# Waits until pane $1 shows the text (a grep pattern), at most $3 seconds (default 5).
wait_for() {
  local i
  for i in $(seq 1 $(( ${3:-5} * 20 ))); do
    screen "$1" | grep -q -- "$2" && return 0
    sleep 0.05
  done
  echo "FAIL: pane $1 never showed '$2'"; screen "$1"; fail=1; return 1
}
check_row() {  # pane, row, expected text at its start
  local got
  got=$(row "$1" "$2")
  case "$got" in
    "$3"*) ;;
    *) echo "FAIL: pane $1 row $2 is '$got', expected '$3'"; fail=1 ;;
  esac
}
# Types a line in pane $1, then shows a marker and waits for it: the line has been done.
enter() {
  t send-keys -t "qz:$1" "$2" Enter
  t send-keys -t "qz:$1" "? 'DONE-$3'" Enter
  wait_for "$1" "^DONE-$3" 15
}

"$tool" "$work" people >/dev/null || { echo "FAIL: fixture"; exit 1; }
"$tool" "$work" shell "USE PEOPLE EXCL" "INDEX ON NAME TO BYNAME" >/dev/null || { echo "FAIL: index"; exit 1; }

for pane in a b; do
  if [ "$pane" = a ]; then
    t -f /dev/null new-session -d -s qz -n a -x 80 -y 25 "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
    t set-option -t qz status off
  else
    t new-window -d -t qz -n b "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
  fi
  sleep 0.2
  t send-keys -t "qz:$pane" "PS1='$ '; clear; '$qzrix'" Enter
  wait_for "$pane" "^ \." || exit 1
done

enter b "USE PEOPLE" 1
enter a "USE PEOPLE INDEX BYNAME" 2
enter a "GO BOTTOM" 3

# PACK while the other shell has the file open: about five seconds of attempts, then the message.
start=$(date +%s%N)
t send-keys -t qz:a "PACK" Enter
# Meanwhile the bottom row says what it waits for, counting the attempts; then the message alone.
wait_for a "^ Waiting for exclusive use of PEOPLE\.\.\. [1-5] of 5 *$" 5
wait_for a "Pack not done" 15
took=$(( ($(date +%s%N) - start) / 1000000 ))
check_row a 24 " Exclusive use could not be obtained to pack file...Pack not done"
[ "$(row a 24 | sed 's/ *$//')" = " Exclusive use could not be obtained to pack file...Pack not done" ] ||
  { echo "FAIL: row 24 after PACK: '$(row a 24)'"; fail=1; }
if [ "$took" -lt 4500 ] || [ "$took" -gt 9000 ]; then
  echo "FAIL: the message came after $took ms, not about five seconds"; fail=1
fi

# The file is open again in the first shell, with its index, on the first record (ANN SMITH is
# record 2), nothing packed; the other shell still has it, so the reopen was shared.
t send-keys -t qz:a "? ALIAS() + STR(RECNO(), 3) + STR(LASTREC(), 3)" Enter
wait_for a "^PEOPLE  2  4$" && :
t send-keys -t qz:b "? RLOCK()" Enter
wait_for b "^\.T\." && :

# Once the other shell closes the file, PACK goes through at once.
enter b "USE" 4
start=$(date +%s%N)
enter a "PACK" 5
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -lt 3000 ] || { echo "FAIL: an uncontended PACK took $took ms"; fail=1; }
t send-keys -t qz:a "? STR(LASTREC(), 3) + STR(RECNO(), 3)" Enter
wait_for a "^  3  2$" && :
[ -z "$(row a 24 | tr -d ' ')" ] || { echo "FAIL: a message after PACK: $(row a 24)"; fail=1; }

for pane in a b; do t send-keys -t "qz:$pane" "quit" Enter; done
sleep 0.3
for pane in a b; do
  screen "$pane" | grep -q "QUIT? (Q/A/I)" && { echo "FAIL: an error report is on pane $pane"; fail=1; }
done

[ "$fail" -eq 0 ] && echo "contention e2e: ok"
exit "$fail"
