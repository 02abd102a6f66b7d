# Sourced by the tests that drive the real binary in tmux: a private server and an 80 x 25 session,
# and the few helpers they read the screen with. The sourcing script sets `sock` (the server's name,
# unique to the test) before it sources this file; it gets `work` (a scratch folder, removed with the
# server at the end) and `fail` (0 until a check fails).
#   t ARGS...        tmux on the private server
#   start CMD        the session qz at 80 x 25 in $work running bash, which then runs CMD
#   screen, row N    the pane as text, one row of it (rows from 0)
#   wait_for PAT     waits until a line of the pane matches the grep pattern, at most five seconds
#   check_row N TXT  row N is TXT, trailing blanks aside
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail=0
t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t qz; }
row() { screen | sed -n "$(( $1 + 1 ))p"; }
wait_for() {
  for _ in $(seq 1 100); do
    screen | grep -q -- "$1" && return 0
    sleep 0.05
  done
  echo "FAIL: never saw '$1'"; screen; fail=1; return 1
}
check_row() {
  local got
  got=$(row "$1" | sed 's/ *$//')
  [ "$got" == "$2" ] || { echo "FAIL: row $1 is '$got', expected '$2'"; fail=1; }
}
start() {
  t -f /dev/null new-session -d -s qz -x 80 -y 25 "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
  t set-option -t qz status off
  wait_for '[$#] *$' || return 1
  t send-keys -t qz "PS1='$ '; clear; $1" Enter
}
