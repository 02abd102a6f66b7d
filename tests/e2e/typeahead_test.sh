#!/usr/bin/env bash
# Keys as a typist and a paste send them, in the real binary at 80 x 25 and 80 x 24: the error report
# answers nothing typed in its first moments (a Q typed on does not end the program), and the
# browse acts on every key of a paste (five Downs at once move five records).
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-typeahead-$$"
source "$(dirname "$0")/tmux_session.sh"
"$build/qzrix_demo" --if-missing "$work" >/dev/null || { echo "FAIL: no demo data"; exit 1; }

for rows in 25 24; do
  t kill-session -t qz 2>/dev/null
  start "'$qzrix'; echo status=\$?" "$rows" || exit 1
  wait_for '^ \.' || exit 1

  # A Q sent the moment the report shows is a typist's next word; A sent once it could be read answers.
  t send-keys -t qz "? 1/0" Enter
  wait_for 'QUIT? (Q/A/I)' || exit 1
  t send-keys -t qz "Q"
  sleep 0.8
  shows '^status=' && say_fail "$rows rows: a Q of the report's first moments ended the program"
  t send-keys -t qz "A"
  for _ in $(seq 1 100); do shows 'QUIT? (Q/A/I)' || break; sleep 0.05; done  # a loaded machine is slow to redraw
  shows 'QUIT? (Q/A/I)' && say_fail "$rows rows: the report did not take the A"

  # Five Downs in one write: the browse moves five records, from record 1 to record 6.
  t send-keys -t qz "USE CUSTOMER" Enter "BROW" Enter
  wait_for '^ Record No\. 1 ' || exit 1
  t send-keys -t qz Down Down Down Down Down
  wait_for '^ Record No\. 6 ' || say_fail "$rows rows: a paste of five Downs did not move five records"
  t send-keys -t qz Escape
  wait_for '^ \.' || exit 1
  t send-keys -t qz "QUIT" Enter
  wait_for '^status=0$' 5 || true
done
finish "typeahead e2e"
