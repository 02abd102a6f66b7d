#!/usr/bin/env bash
# The tty back end on a real terminal: tty_probe runs in a tmux pane of 80 x 25 started from a shell.
# Checks the frame characters on screen, the codes of keys that terminals send in many ways (and
# that Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S arrive as keys, not as signals or flow control), the
# enlarge message on a small pane and the redraw after it, lending the terminal to a child program,
# and that the terminal is given back as it was after 'q' and after SIGTERM.
#   tty_test.sh <qzrix> <build-dir>
set -uo pipefail

probe="$2/e2e/tty_probe"
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 0
fi
[ -x "$probe" ] || { echo "FAIL: $probe not built"; exit 1; }

export LC_ALL=C.UTF-8
sock="qz-tty-$$-$RANDOM"
tmp="$(mktemp -d)"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  tm capture-pane -p -t qz 2>/dev/null | sed -e '/^$/d'
  failures=$((failures + 1))
}
pane() { tm capture-pane -p -t qz; }
# Waits up to 5 s for the pane to show a line matching the extended regular expression.
wait_for() {
  local i
  for i in $(seq 1 100); do
    pane | grep -Eq -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
expect() { wait_for "$1" || fail "$2"; }

tm new-session -d -x 80 -y 25 -s qz "env PS1='$ ' bash --norc --noprofile" || { echo "FAIL: tmux"; exit 1; }
tm set-option -t qz status off >/dev/null
expect '^\$' "the shell prompt"

# start_probe [env arguments]: the probe from the shell, with the environment changed so.
start_probe() {
  tm send-keys -t qz "clear; stty -g > $tmp/before; env $* $probe $tmp/pid" Enter
  expect '╔═+╗' "the top of the box"
  expect 'sample-blink' "the colour samples"
}

# The shell's terminal settings are as before and the shell answers again.
check_restored() {
  tm send-keys -t qz "stty -g > $tmp/after; echo back-$1" Enter
  expect "^back-$1\$" "$1: the shell does not answer"
  cmp -s "$tmp/before" "$tmp/after" || fail "$1: terminal settings not restored"
}

start_probe
screen="$(pane)"
for ch in '╔' '═' '╗' '║' '╚' '╝'; do
  grep -q "$ch" <<<"$screen" || fail "frame character $ch missing"
done
expect '║ tty probe: press keys, q ends +║' "the text inside the box"

# Each key shows as "key N: code"; N tells a new key from a repeated code.
n=0
press() {
  local code="$1"
  shift
  n=$((n + 1))
  tm send-keys -t qz "$@"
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
pane | grep -q 'probe' && ! pane | grep -q 'probe quit' || fail "the probe did not survive the control keys"

# A pane smaller than 80 x 24 shows the message; enlarged again, everything is drawn again.
tm resize-window -t qz -x 60 -y 20
expect 'Please enlarge the terminal to at least 80 x 24' "the enlarge message"
tm resize-window -t qz -x 80 -y 25
expect "key $n: 65" "the redraw after enlarging"
expect '╚═+╝' "the box after enlarging"

# Lending the terminal to another program and taking it back.
tm send-keys -t qz '!'
expect '^child:' "the terminal lent to a child"
tm send-keys -t qz "hello" Enter
expect '^child read hello$' "the child reads its own line"
expect '║ child done +║' "the probe draws everything again after the child"
expect "key $n: 65" "the redraw after the child"
press 66 B

tm send-keys -t qz q
expect '^probe done$' "q ends the probe"
check_restored q

# SIGTERM: the probe quits through QuitProgram and restores the terminal.
start_probe
kill -TERM "$(cat "$tmp/pid")"
expect '^probe quit$' "SIGTERM ends the probe"
check_restored term

# Colours as the terminal shows them: 16 colours, 8 colours with bold for bright, and none with
# NO_COLOR (reverse for black on white, bold for bright, blink kept).
esc=$'\e'
colours() {
  local label="$1" flag="$2"
  shift 2
  local shown
  shown="$(tm capture-pane -e -p -t qz)"
  grep -q "colour: $flag" <<<"$shown" || fail "$label: colour should be $flag"
  local want
  for want in "$@"; do
    grep -qF -- "$want" <<<"$shown" || fail "$label: no ${want//$esc/ESC} on screen"
  done
  tm send-keys -t qz q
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
tm new-window -d -t qz -n gone "$probe $tmp/pid2"
for i in $(seq 1 100); do [ -s "$tmp/pid2" ] && break; sleep 0.05; done
sleep 0.2
tm kill-window -t qz:gone
gone=0
for i in $(seq 1 100); do
  kill -0 "$(cat "$tmp/pid2")" 2>/dev/null || { gone=1; break; }
  sleep 0.05
done
[ "$gone" -eq 1 ] || { fail "the probe outlived its terminal"; kill -KILL "$(cat "$tmp/pid2")" 2>/dev/null; }

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "tty: all checks passed"
