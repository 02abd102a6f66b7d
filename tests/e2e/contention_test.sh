#!/usr/bin/env bash
# Two real shells on one file, each in its own tmux pane of 80 x 25: while the second has the file
# open shared, PACK in the first retries for about five seconds (the bottom row saying so meanwhile),
# gives its message, and leaves the file open again (shared, with its index, on the first record);
# once the second closes the file, PACK goes through.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-contention-$$"
source "$(dirname "$0")/tmux_session.sh"
tool="$build/interop/commands_tool"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }
# Types a line in window $1, then shows a marker and waits for it: the line has been done.
enter() {
  t send-keys -t "qz:$1" "$2" Enter
  t send-keys -t "qz:$1" "? 'DONE-$3'" Enter
  in_pane "$1" wait_for "^DONE-$3" 15
}

"$tool" "$work" people >/dev/null || { echo "FAIL: fixture"; exit 1; }
"$tool" "$work" shell "USE PEOPLE EXCL" "INDEX ON NAME TO BYNAME" >/dev/null || { echo "FAIL: index"; exit 1; }

shells 25 a b || exit 1

enter b "USE PEOPLE" 1
enter a "USE PEOPLE INDEX BYNAME" 2
enter a "GO BOTTOM" 3

# PACK while the other shell has the file open: about five seconds of attempts, then the message.
start=$(date +%s%N)
t send-keys -t qz:a "PACK" Enter
# Meanwhile the bottom row says what it waits for, counting the attempts; then the message alone.
in_pane a wait_for "^ Waiting for exclusive use of PEOPLE\.\.\. [1-5] of 5 *$" 5
in_pane a wait_for "Pack not done" 15
took=$(( ($(date +%s%N) - start) / 1000000 ))
in_pane a check_row 24 " Exclusive use could not be obtained to pack file...Pack not done"
in_pane a check_row_is 24 " Exclusive use could not be obtained to pack file...Pack not done"
if [ "$took" -lt 4500 ] || [ "$took" -gt 9000 ]; then
  failed "the message came after $took ms, not about five seconds"
fi

# The file is open again in the first shell, with its index, on the first record (ANN SMITH is
# record 2), nothing packed; the other shell still has it, so the reopen was shared.
t send-keys -t qz:a "? ALIAS() + STR(RECNO(), 3) + STR(LASTREC(), 3)" Enter
in_pane a wait_for "^PEOPLE  2  4$" && :
t send-keys -t qz:b "? RLOCK()" Enter
in_pane b wait_for "^\.T\." && :

# Once the other shell closes the file, PACK goes through at once.
enter b "USE" 4
start=$(date +%s%N)
enter a "PACK" 5
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -lt 3000 ] || failed "an uncontended PACK took $took ms"
t send-keys -t qz:a "? STR(LASTREC(), 3) + STR(RECNO(), 3)" Enter
in_pane a wait_for "^  3  2$" && :
[ -z "$(in_pane a row 24 | tr -d ' ')" ] || failed "a message after PACK: $(in_pane a row 24)"

for w in a b; do t send-keys -t "qz:$w" "quit" Enter; done
sleep 0.3
for w in a b; do
  in_pane "$w" shows "QUIT? (Q/A/I)" && failed "an error report is on pane $w"
done

finish "contention e2e"
