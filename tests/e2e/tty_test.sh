#!/usr/bin/env bash
# The tty back end on a real terminal: tty_probe runs in a tmux pane of 80 x 25 started from a shell.
# Checks the frame characters on screen, the codes of keys that terminals send in many ways (and
# that Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S arrive as keys, not as signals or flow control), the
# enlarge message on a small pane and the redraw after it, lending the terminal to a child program,
# and that the terminal is given back as it was after 'q' and after SIGTERM.
#   tty_test.sh <qzrix> <build-dir>
set -uo pipefail

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 0
fi

export LC_ALL=C.UTF-8
sock="qz-tty-$$-$RANDOM"
source "$(dirname "$0")/tmux_session.sh"
patterns=extended
probe="$build/e2e/tty_probe"
[ -x "$probe" ] || { echo "FAIL: $probe not built"; exit 1; }
expect() { wait_until "$1" || say_fail "$2"; }

# Not session: the probe sees the terminal type tmux gives its panes.
t -f /dev/null new-session -d -x 80 -y 25 -s qz "env PS1='$ ' bash --norc --noprofile" || { echo "FAIL: tmux"; exit 1; }
t set-option -t qz status off >/dev/null
expect '^\$' "the shell prompt"

# start_probe [env arguments]: the probe from the shell, with the environment changed so.
start_probe() {
  t send-keys -t qz "clear; stty -g > $work/before; env $* $probe $work/pid" Enter
  expect '╔═+╗' "the top of the box"
  expect 'sample-blink' "the colour samples"
}

# The shell's terminal settings are as before and the shell answers again.
check_restored() {
  t send-keys -t qz "stty -g > $work/after; echo back-$1" Enter
  expect "^back-$1\$" "$1: the shell does not answer"
  cmp -s "$work/before" "$work/after" || say_fail "$1: terminal settings not restored"
}

start_probe
shown="$(screen)"
for ch in '╔' '═' '╗' '║' '╚' '╝'; do
  grep -q "$ch" <<<"$shown" || say_fail "frame character $ch missing"
done
expect '║ tty probe: press keys, q ends +║' "the text inside the box"

# Each key shows as "key N: code"; N tells a new key from a repeated code.
n=0
press() {
  local code="$1"
  shift
  n=$((n + 1))
  t send-keys -t qz "$@"
  expect "key $n: $code( |$)" "key $* should give $code"
}
press -9 F10
press 28 F1
press 30 C-NPage
press 31 C-PPage
press 3 C-c
press 26 C-z
press 28 'C-\'
press 19 C-s
press 17 C-q
press 27 Escape
press 5 Up
press 2 C-Right
press 23 C-End
press 7 DC
press 22 IC
press 13 Enter
press 8 BSpace
press 130 -l 'é'
press 65 A
shows 'probe' && ! shows 'probe quit' || say_fail "the probe did not survive the control keys"

# A pane smaller than 80 x 24 shows the message; enlarged again, everything is drawn again.
t resize-window -t qz -x 60 -y 20
expect 'Please enlarge the terminal to at least 80 x 24' "the enlarge message"
t resize-window -t qz -x 80 -y 25
expect "key $n: 65" "the redraw after enlarging"
expect '╚═+╝' "the box after enlarging"

# Lending the terminal to another program and taking it back.
t send-keys -t qz '!'
expect '^child:' "the terminal lent to a child"
t send-keys -t qz "hello" Enter
expect '^child read hello$' "the child reads its own line"
expect '║ child done +║' "the probe draws everything again after the child"
expect "key $n: 65" "the redraw after the child"
press 66 B

t send-keys -t qz q
expect '^probe done$' "q ends the probe"
check_restored q

# SIGTERM: the probe quits through QuitProgram and restores the terminal.
start_probe
kill -TERM "$(cat "$work/pid")"
expect '^probe quit$' "SIGTERM ends the probe"
check_restored term

# Colours as the terminal shows them: 16 colours, 8 colours with bold for bright, and none with
# NO_COLOR (reverse for black on white, bold for bright, blink kept).
esc=$'\e'
colours() {
  local label="$1" flag="$2"
  shift 2
  local shown
  shown="$(t capture-pane -e -p -t qz)"
  grep -q "colour: $flag" <<<"$shown" || say_fail "$label: colour should be $flag"
  local want
  for want in "$@"; do
    grep -qF -- "$want" <<<"$shown" || say_fail "$label: no ${want//$esc/ESC} on screen"
  done
  t send-keys -t qz q
  expect '^probe done$' "$label: q ends the probe"
  check_restored "$label"
}
start_probe -u NO_COLOR TERM=tmux-256color
colours sixteen yes "${esc}[30m${esc}[47msample-nw" "${esc}[97msample-bright" "${esc}[5m${esc}[33msample-blink"
start_probe -u NO_COLOR TERM=screen
colours eight yes "${esc}[30m${esc}[47msample-nw" "${esc}[1msample-bright"
start_probe NO_COLOR=1
colours mono no "${esc}[7msample-nw" "${esc}[1msample-bright" "${esc}[5msample-blink"

# A hang-up (the pane goes away) ends the probe instead of leaving it spinning or waiting.
t new-window -d -t qz -n gone "$probe $work/pid2"
for i in $(seq 1 100); do [ -s "$work/pid2" ] && break; sleep 0.05; done
sleep 0.2
t kill-window -t qz:gone
gone=0
for i in $(seq 1 100); do
  kill -0 "$(cat "$work/pid2")" 2>/dev/null || { gone=1; break; }
  sleep 0.05
done
[ "$gone" -eq 1 ] || { say_fail "the probe outlived its terminal"; kill -KILL "$(cat "$work/pid2")" 2>/dev/null; }

finish "tty"
