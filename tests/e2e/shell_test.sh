#!/usr/bin/env bash
# The real shell on a real terminal: tmux at 80 x 25 runs qzrix in a scratch folder; keys are sent
# with send-keys and the screen is read with capture-pane.
#   $1 the qzrix binary, $2 the build folder
set -u
qzrix=$(readlink -f "$1")
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-e2e-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail=0
t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t qz; }
row() { screen | sed -n "$(( $1 + 1 ))p"; }
# Waits until the screen shows the text (a grep pattern), at most five seconds.
wait_for() {
  for _ in $(seq 1 100); do
    screen | grep -q -- "$1" && return 0
    sleep 0.05
  done
  echo "FAIL: never saw '$1'"; screen; fail=1; return 1
}
check_row() {  # row, expected text at its start
  local got
  got=$(row "$1")
  case "$got" in
    "$2"*) ;;
    *) echo "FAIL: row $1 is '$got', expected '$2'"; fail=1 ;;
  esac
}

t -f /dev/null new-session -d -s qz -x 80 -y 25 "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
t set-option -t qz status off
sleep 0.2
t send-keys -t qz "PS1='$ '; clear; '$qzrix'" Enter
wait_for "^ \." || exit 1

# A line nothing recognises: the message on row 24 (column 1).
t send-keys -t qz "hello" Enter
wait_for "Unidentified Command" && check_row 24 " Unidentified Command ............... Please Reenter"

# PgUp recalls the line (upper-cased) into the field at column 3 of row 23; PgDn walks back: the same
# line once more, and again at the bottom, then an empty field.
t send-keys -t qz PPage
wait_for "^ \. HELLO" && check_row 23 " . HELLO"
t send-keys -t qz NPage NPage NPage
wait_for "^ \. *$"

# A frame character shown as the right Unicode character.
t send-keys -t qz "? CHR(201)+CHR(205)+CHR(187)" Enter
wait_for "╔═╗"

# F10 and Ctrl-PgDn decoded to their key codes (the keys queue behind the line that reads them).
t send-keys -t qz "? INKEY(0)" Enter F10
wait_for "^ *-9$"
t send-keys -t qz "? INKEY(0)" Enter C-NPage
wait_for "^ *30$"

# QUIT gives the terminal back: the shell in the pane prompts and answers again.
t send-keys -t qz "quit" Enter
wait_for '^\$ *$'
t send-keys -t qz "echo back-\$((40+2))" Enter
wait_for "^back-42"
screen | grep -q "QUIT? (Q/A/I)" && { echo "FAIL: an error report is on the screen"; fail=1; }

[ "$fail" -eq 0 ] && echo "shell e2e: ok"
exit "$fail"
