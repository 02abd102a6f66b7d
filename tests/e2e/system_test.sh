#!/usr/bin/env bash
# RUN and CD on a real terminal: a program run by RUN gets a terminal of its own inside the screen.
# Its output lands on the screen (what it writes to /dev/tty too), a program that reads its input
# gets the keys typed, vi edits a file and :wq brings the prompt back, less pages and q leaves,
# bash runs a command and exit leaves, Ctrl-C interrupts the program and not the shell, the program's
# terminal follows the real one between 25 and 24 rows, and CD moves the shell.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-sys-$$-$RANDOM"
source "$(dirname "$0")/tmux_session.sh"
prompt() { wait_for "^ \. *$"; }
# Sends a line until the screen shows the pattern (a change the program learns of asynchronously, as
# a resize), at most five seconds.
until_shows() {
  for _ in $(seq 1 10); do
    t send-keys -t qz "$2" Enter
    for _ in $(seq 1 10); do
      shows "$1" && return 0
      sleep 0.05
    done
  done
  say_fail "never saw '$1'"; return 1
}

mkdir "$work/sub"
printf 'echo scribble > /dev/tty\necho tty-done\n' > "$work/tty.sh"
printf 'read x\necho "got:[$x]"\n' > "$work/read.sh"
printf 'first line\n' > "$work/notes.txt"
seq 1 200 > "$work/nums.txt"

start "'$qzrix'" || exit 1
wait_for "^ \." || exit 1

t send-keys -t qz "run echo hello" Enter
wait_for "^hello$"
# What a program writes to its terminal is drawn, /dev/tty included.
t send-keys -t qz "run sh tty.sh" Enter
wait_for "^tty-done$" && { shows "^scribble$" || failed "/dev/tty was not drawn"; }
# A program that reads its input gets the keys typed (not an empty line).
t send-keys -t qz "run sh read.sh" Enter
t send-keys -t qz "Typed Text" Enter
wait_for "^got:\[Typed Text\]$"
shows "^got:\[\]" && failed "the program read an empty input"
prompt
t send-keys -t qz "run nosuchprogram" Enter
wait_for "^Bad command or file name$"

# vi: a line added, :wq; the file has it and the prompt comes back.
t send-keys -t qz "run vi notes.txt" Enter
wait_for "notes.txt"
wait_for "^first line"
t send-keys -t qz "G" "o" "added in vi" Escape ":wq" Enter
prompt
grep -q "^added in vi$" "$work/notes.txt" || { failed "vi did not write the file"; cat "$work/notes.txt"; }
shows "^added in vi" && say_fail "vi's screen stayed after it left the alternate screen"

# less: the first page, the next, q.
t send-keys -t qz "run less nums.txt" Enter
wait_for "^24$"
t send-keys -t qz " "
wait_for "^48$"
t send-keys -t qz "q"
prompt

# bash: a command, its terminal's size, exit; what it wrote stays on the screen.
t send-keys -t qz "run bash --norc --noprofile" Enter
wait_for "^bash-[0-9.]*[#$]"
t send-keys -t qz "echo in-bash-\$((6*7)); stty size" Enter
wait_for "^in-bash-42$"
wait_for "^25 80$"
# The real terminal one row short: the program's terminal follows (24 rows), and back.
t resize-window -t qz -x 80 -y 24
until_shows "^24 80$" "clear; stty size"
t resize-window -t qz -x 80 -y 25
until_shows "^25 80$" "clear; stty size"
t send-keys -t qz "exit" Enter
prompt
shows "^25 80$" || failed "bash's output did not stay on the screen"

# Ctrl-C goes to the program; the shell goes on.
t send-keys -t qz "run cat" Enter
t send-keys -t qz "abc" Enter
wait_for "^abc$"
t send-keys -t qz C-c
prompt
t send-keys -t qz "? 'STILL'+'HERE'" Enter
wait_for "^STILLHERE"

t send-keys -t qz "cd sub" Enter "run pwd" Enter
wait_for "^$work/sub$"
prompt

t send-keys -t qz "quit" Enter
wait_for '^\$ *$'
t send-keys -t qz "echo back-\$((40+2))" Enter
wait_for "^back-42"

finish "system e2e"
