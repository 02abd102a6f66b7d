#!/usr/bin/env bash
# The record editor in the real binary on a real terminal (tmux at 80 x 25): EDIT, a field changed, the
# memo opened with Ctrl-PgDn, typed in and saved with Ctrl-W, the editor left with Esc Esc; the prompt
# back on a clear screen and the files read back by python3-dbfread.
#   $1 the qzrix binary, $2 the build folder
set -u
qzrix=$(readlink -f "$1")
build=$(cd "$2" && pwd)
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-edit-$$"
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

"$build/interop/browse_tool" make "$work" || exit 1
t -f /dev/null new-session -d -s qz -x 80 -y 25 "cd '$work' && TERM=xterm-256color bash --norc --noprofile"
t set-option -t qz status off
sleep 0.2
t send-keys -t qz "PS1='$ '; clear; '$qzrix'" Enter
wait_for "^ \." || exit 1

t send-keys -t qz "use people" Enter
t send-keys -t qz "edit" Enter
wait_for "^ Record No\.         1$" || exit 1
check_row 1 "        (PgUp)-PAGE UP    (PgDn)-PAGE DOWN    (Esc)-ADDITIONAL FUNCTIONS"
check_row 3 " NAME        ANN SMITH"
check_row 8 " NOTE        Memo"

# The name typed over; down to the memo's placeholder and out of it: the memo prompt.
t send-keys -t qz C-y "ZOE" Enter Down Down Down Down Down
wait_for "^     ^PgDn to edit memo field" || exit 1
t send-keys -t qz C-NPage
wait_for "║ CURSOR:  Lt  Rt  ║" || exit 1
check_row 10 "         ║memo of ANN SMITH"
t send-keys -t qz End " typed"
wait_for "║memo of ANN SMITH typed"
t send-keys -t qz C-w
wait_for "(PgUp)-PAGE UP" || exit 1
check_row 3 " NAME        ZOE"
check_row 9 " ADDR        1 HIGH STREET"

t send-keys -t qz Escape
wait_for "(ESC)-QUIT" || exit 1
t send-keys -t qz Escape
wait_for "^ \." || exit 1
[ -z "$(screen | sed -n '1,23p' | tr -d ' \n')" ] || { echo "FAIL: the screen is not clear at the prompt"; screen; fail=1; }
[ -e "$work/XDBFQZR.DBF" ] && { echo "FAIL: the structure file is left"; fail=1; }
t send-keys -t qz "quit" Enter
wait_for '^\$ *$'

got=$(cd "$work" && /usr/bin/python3 -c "
import dbfread
for r in dbfread.DBF('PEOPLE.DBF', load=True).records: print(r['NAME'].rstrip(), '|', r['NOTE'])")
want="ZOE | memo of ANN SMITH typed
BOB | memo of BOB
CY | memo of CY"
[ "$got" == "$want" ] || { echo "FAIL: the files read"; echo "$got"; fail=1; }

[ "$fail" -eq 0 ] && echo "record e2e: ok"
exit "$fail"
