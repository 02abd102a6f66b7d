# Sourced by the tests that drive a real program in tmux: tests/support/script_checks.sh (qzrix,
# build, py, work, fails, failed, check, finish), then a private tmux server named by `sock` (set by
# the sourcing script, unique to the test) that the exit trap ends, and the helpers that read it.
#   t ARGS...            tmux on the private server
#   session CMD [ROWS]   the session qz of 80 x ROWS (default 25), status line off, running CMD in
#                        $work with TERM=xterm-256color
#   start CMD [ROWS]     the session running bash; once bash prompts, the prompt set to "$ ", the
#                        screen cleared and CMD typed
#   shells ROWS W...     the session of 80 x ROWS with a window named W for each W, each running
#                        bash and in it qzrix, waiting at its prompt
#   screen, row N        the pane as text, and its row N (rows from 0)
#   in_pane W CMD...     CMD with the helpers reading window W of the session (qz:W) instead of qz
#   shows PATTERN        a line of the pane matches PATTERN now
#   wait_until PATTERN [SECONDS]   waits until one does, at most SECONDS (default 5); quietly
#   wait_for PATTERN [SECONDS]     the same as a check: when none ever does, a failure with the pane
#   check_row N TEXT     a check: row N begins with TEXT
#   check_row_is N TEXT  a check: row N is TEXT, trailing blanks aside
#   say_fail MESSAGE...  a failure, with the pane shown
# Patterns are grep's basic regular expressions; a script that sets patterns=extended writes
# extended ones.
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
pane=qz
patterns=basic

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t "$pane"; }
row() { screen | sed -n "$(( $1 + 1 ))p"; }
in_pane() {
  local pane="qz:$1"
  shift
  "$@"
}
say_fail() {
  failed "$@"
  screen
}

shows() {
  local mode=-G
  [ "$patterns" = extended ] && mode=-E
  grep -q "$mode" -- "$1" <<<"$(screen)"
}
wait_until() {
  local i
  for i in $(seq 1 $(( ${2:-5} * 20 ))); do
    shows "$1" && return 0
    sleep 0.05
  done
  return 1
}
wait_for() {
  wait_until "$@" && return 0
  say_fail "$pane never showed '$1'"
  return 1
}

check_row() {
  local got
  got=$(row "$1")
  case "$got" in
    "$2"*) ;;
    *) say_fail "row $1 is '$got', expected '$2'" ;;
  esac
}
check_row_is() {
  local got
  got=$(row "$1" | sed 's/ *$//')
  [ "$got" == "$2" ] || say_fail "row $1 is '$got', expected '$2'"
}

session() {
  t -f /dev/null new-session -d -s qz -x 80 -y "${2:-25}" "cd '$work' && TERM=xterm-256color $1"
  t set-option -t qz status off
}
start() {
  session "bash --norc --noprofile" "${2:-}"
  wait_for '[$#] *$' || return 1
  t send-keys -t qz "PS1='$ '; clear; $1" Enter
}
shells() {
  local rows=$1 w
  shift
  for w in "$@"; do
    if [ "$w" = "$1" ]; then
      t -f /dev/null new-session -d -s qz -n "$w" -x 80 -y "$rows" "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
      t set-option -t qz status off
    else
      t new-window -d -t qz -n "$w" "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
    fi
    sleep 0.2
    t send-keys -t "qz:$w" "PS1='$ '; clear; '$qzrix'" Enter
    in_pane "$w" wait_for "^ \." || return 1
  done
}
