#!/usr/bin/env bash
# The real shell on terminals of other shapes and types, in tmux:
#   80 x 24   the prompt and the message line seen on the last two rows, the error report over the
#             top row and gone after it, a listing scrolled without a gap, the DTDIR screens;
#   79 x 24   the enlarge message; keys typed meanwhile run only once the screen can be seen;
#   TERM      one without terminfo is drawn as xterm-256color and said so on stderr at exit; one that
#             cannot place the cursor (dumb) is refused with one line and status 2;
#   signals   SIGQUIT gives the terminal back as SIGTERM does; SIGTSTP stops with the terminal given
#             back and everything is drawn again after fg.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

export LC_ALL=C.UTF-8
sock="qz-term-$$-$RANDOM"
source "$(dirname "$0")/tmux_session.sh"
patterns=extended

"$build/qzrix_demo" --if-missing "$work" >/dev/null || { echo "FAIL: no demo data"; exit 1; }
start "stty -g > before; clear; echo \$\$ > shell.pid; '$qzrix'; echo status=\$?" 24
wait_for '^ \.' || exit 1

# 80 x 24: model rows 1-24 on pane rows 0-23, the prompt (model row 23) on pane row 22.
check_row 22 " ."
t send-keys -t qz "hello" Enter
wait_for "Unidentified Command" && check_row 23 " Unidentified Command ............... Please Reenter"

# The error report, written on model row 0, is shown over the top row; answered, it is gone.
t send-keys -t qz "@ 1,0 SAY 'ROW ONE'" Enter
wait_for '^ROW ONE' && check_row 0 "ROW ONE"
t send-keys -t qz "? 1/0" Enter
wait_for 'QUIT\? \(Q/A/I\)' && check_row 0 "SHOW step 2: division by zero"
# A Q typed on in the report's first moments answers nothing; an A pressed once it could be read does.
t send-keys -t qz "Q"
sleep 0.8
t send-keys -t qz "A"
wait_for '^R W ONE' && check_row 0 "R W ONE"  # ? wrote its blank at row 1, column 1

# A listing that scrolls past the top: consecutive records on every pane row, no gap, the last one
# above the prompt when it comes back (records 279-300 on pane rows 0-21, the prompt, an empty
# message line).
t send-keys -t qz "USE CUSTOMER" Enter "LIST NAME" Enter
wait_for '^    300 ' || true
for r in $(seq 0 21); do
  got=$(row "$r" | awk '{print $1}')
  [ "$got" = "$((279 + r))" ] || { say_fail "pane row $r shows record '$got', expected $((279 + r))"; break; }
done
check_row 22 " ."
[ -z "$(row 23 | tr -d ' ')" ] || say_fail "the message line shows '$(row 23)' after the listing"

# DTDIR: its date screen and its pages are seen whole.
t send-keys -t qz "DTDIR" Enter
wait_for '^ BEGINNING DATE' && check_row 2 " BEGINNING DATE"
check_row 4 " ENDING DATE"
t send-keys -t qz Enter Enter
wait_for 'Press any key to continue\.\.\.'
t send-keys -t qz "x"
wait_for '^ \.' && check_row 22 " ."

# 79 x 24: the enlarge message; a line typed meanwhile waits, then runs once the pane is wide enough.
t resize-window -t qz -x 79 -y 24
wait_for 'Please enlarge the terminal to at least 80 x 24'
t send-keys -t qz "RUN touch marker" Enter
for _ in $(seq 1 6); do
  [ -e "$work/marker" ] && { say_fail "a line ran while the screen could not be seen"; break; }
  sleep 0.05
done
t resize-window -t qz -x 80 -y 24
for _ in $(seq 1 100); do [ -e "$work/marker" ] && break; sleep 0.05; done
[ -e "$work/marker" ] || say_fail "the line typed while the pane was small never ran"
wait_for '^ \.'

# 80 x 25: the same listing, every model row on its pane row: records 278-300, the prompt, an empty
# message line.
t resize-window -t qz -x 80 -y 25
t send-keys -t qz "CLEAR" Enter "LIST NAME" Enter
wait_for '^    300 ' || true
sleep 0.2
for r in $(seq 0 22); do
  got=$(row "$r" | awk '{print $1}')
  [ "$got" = "$((278 + r))" ] || { say_fail "80 x 25: pane row $r shows record '$got', expected $((278 + r))"; break; }
done
check_row 23 " ."
[ -z "$(row 24 | tr -d ' ')" ] || say_fail "80 x 25: the message line shows '$(row 24)' after the listing"

t send-keys -t qz "quit" Enter
wait_for '^status=0$'

# TERM without terminfo: drawn as xterm-256color, one line on stderr once the terminal is back.
t send-keys -t qz "clear; TERM=qz-no-such-term '$qzrix' 2> err.txt; echo status=\$?" Enter
wait_for '^ \.' && t send-keys -t qz "quit" Enter
wait_for '^status=0$'
[ "$(cat "$work/err.txt")" = "qzrix: TERM=qz-no-such-term has no terminfo entry: drawn as xterm-256color" ] ||
  say_fail "stderr for an unknown TERM: '$(cat "$work/err.txt")'"

# A TERM that cannot place the cursor: one line naming it, status 2, the terminal untouched.
t send-keys -t qz "clear; TERM=dumb '$qzrix'; echo status=\$?" Enter
wait_for '^status=2$' && check_row 0 "qzrix: TERM=dumb cannot place the cursor"

# SIGQUIT: the terminal given back as it was, the shell answers again.
t send-keys -t qz "clear; sh -c 'echo \$\$ > qz.pid; exec \"$qzrix\"'; echo status=\$?" Enter
wait_for '^ \.'
kill -QUIT "$(cat "$work/qz.pid")"
wait_for '^status=0$'
t send-keys -t qz "stty -g > after; echo back-\$((40+2))" Enter
wait_for '^back-42'
cmp -s "$work/before" "$work/after" || say_fail "SIGQUIT left the terminal settings changed"

# SIGTSTP: stopped with the terminal given back; fg draws everything again.
t send-keys -t qz "clear; sh -c 'echo \$\$ > qz.pid; exec \"$qzrix\"'" Enter
wait_for '^ \.'
t send-keys -t qz "? 'BEFORE STOP'" Enter
wait_for '^BEFORE STOP'
kill -TSTP "$(cat "$work/qz.pid")"
wait_for 'Stopped'
screen | grep -q 'BEFORE STOP' && say_fail "stopped, the terminal still shows the shell's screen"
t send-keys -t qz "stty -g > stopped; fg" Enter
wait_for '^BEFORE STOP' && wait_for '^ \.'
cmp -s "$work/before" "$work/stopped" || say_fail "SIGTSTP left the terminal settings changed"
t send-keys -t qz "quit" Enter
wait_for '^\$'

finish "terminal e2e"
