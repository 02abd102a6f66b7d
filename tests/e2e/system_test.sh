#!/usr/bin/env bash
# RUN and CD on a real terminal: a program's output lands on the screen, a program that reaches for
# the terminal or reads its input neither draws over the screen nor waits, and CD moves the shell.
#   $1 the qzrix binary, $2 the build folder
set -u
qzrix=$(readlink -f "$1")
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-sys-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail=0
t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t qz; }
wait_for() {  # a grep pattern, at most five seconds
  for _ in $(seq 1 100); do
    screen | grep -q -- "$1" && return 0
    sleep 0.05
  done
  echo "FAIL: never saw '$1'"; screen; fail=1; return 1
}

mkdir "$work/sub"
printf 'echo scribble > /dev/tty\necho tty-done\n' > "$work/tty.sh"
printf 'read x\necho "got:[$x]"\n' > "$work/read.sh"

t -f /dev/null new-session -d -s qz -x 80 -y 25 "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
t set-option -t qz status off
sleep 0.2
t send-keys -t qz "PS1='$ '; clear; '$qzrix'" Enter
wait_for "^ \." || exit 1

t send-keys -t qz "run echo hello" Enter
wait_for "^hello$"
t send-keys -t qz "run sh tty.sh" Enter
wait_for "^tty-done$"
screen | grep -q scribble && { echo "FAIL: the program drew on the terminal"; fail=1; }
t send-keys -t qz "run sh read.sh" Enter
wait_for "^got:\[\]$"
t send-keys -t qz "run nosuchprogram" Enter
wait_for "^Bad command or file name$"
t send-keys -t qz "cd sub" Enter "run pwd" Enter
wait_for "^$work/sub$"
wait_for "^ \. *$"

t send-keys -t qz "quit" Enter
wait_for '^\$ *$'
t send-keys -t qz "echo back-\$((40+2))" Enter
wait_for "^back-42"

[ "$fail" -eq 0 ] && echo "system e2e: ok"
exit "$fail"
