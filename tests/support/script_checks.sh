# Helpers of the script tests, sourced after `work` (a scratch directory) is set.
#   check LABEL EXPECTED ACTUAL   compares two texts, prints ok or FAIL with a diff, counts fails
# With QZ_TMUX_SOCKET set before sourcing (a private socket per test), the tmux helpers too:
#   t ARGS...         tmux on that socket; the session is "qz"
#   screen            the pane as text;  row N: its row N (0-based)
#   wait_for PATTERN  waits until the pane shows the grep pattern, at most five seconds
#   check_row N TEXT  row N begins with TEXT
# The trap this installs ends the tmux server and removes `work`.
fails=0

check() {
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1"; diff <(echo "$2") <(echo "$3") | head -20; fails=$((fails + 1))
  fi
}

if [ -n "${QZ_TMUX_SOCKET:-}" ]; then
  trap 'tmux -L "$QZ_TMUX_SOCKET" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  t() { tmux -L "$QZ_TMUX_SOCKET" "$@"; }
  screen() { t capture-pane -p -t qz; }
  row() { screen | sed -n "$(( $1 + 1 ))p"; }
  wait_for() {
    for _ in $(seq 1 100); do
      screen | grep -q -- "$1" && return 0
      sleep 0.05
    done
    echo "FAIL: never saw '$1'"; screen; fails=$((fails + 1)); return 1
  }
  check_row() {
    local got
    got=$(row "$1")
    case "$got" in
      "$2"*) ;;
      *) echo "FAIL: row $1 is '$got', expected '$2'"; fails=$((fails + 1)) ;;
    esac
  }
else
  trap 'rm -rf "$work"' EXIT
fi
