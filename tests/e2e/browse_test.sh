#!/usr/bin/env bash
# The browse in the real binary on a real terminal (tmux at 80 x 25): BROW, move, pan, edit a cell,
# mark a record for deletion, Esc; the prompt back on a clear screen and the file read back by
# python3-dbfread. The browse discards keys typed ahead, so each key is sent once the screen shows
# that the one before it was handled.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-brow-$$"
source "$(dirname "$0")/tmux_session.sh"
cursor() { t display -p -t qz '#{cursor_flag} #{cursor_y} #{cursor_x}'; }
wait_cursor() {  # "flag row col" as tmux reports the cursor
  for _ in $(seq 1 100); do
    [ "$(cursor)" == "$1" ] && return 0
    sleep 0.05
  done
  failed "cursor is '$(cursor)', expected '$1'"; return 1
}
wait_cursor_hidden() {
  for _ in $(seq 1 100); do
    [ "$(cursor | cut -d' ' -f1)" == 0 ] && return 0
    sleep 0.05
  done
  failed "the cursor is shown"; return 1
}

"$build/interop/browse_tool" make "$work" || exit 1
start "'$qzrix'" || exit 1
wait_for "^ \." || exit 1

t send-keys -t qz "use people" Enter
t send-keys -t qz "brow" Enter
wait_for "GoTo Rec #:   G" || exit 1
check_row 0 " Record No. 1                 BROWSE                          PEOPLE.DBF"
check_row 1 "╔══════════════════╦════════════════════╦══════════════════╦═══════════════════╗"
check_row 7 " NAME---------------- AGE PAY------- BORN---- OK NOTE"
check_row 8 " ════════════════════ ═══ ══════════ ════════ ══ ════"
check_row 9 " ANN SMITH             30    1000.25 05/17/90 T  memo"
check_row 11 " CY                    32    3000.75 05/19/90 T  memo"

# Down to record 2, mark it; Up again.
t send-keys -t qz Down
wait_for "^ Record No. 2"
t send-keys -t qz C-u
wait_for "\*DEL\*"
check_row 10 "*BOB"
t send-keys -t qz Up
wait_for "^ Record No. 1 "

# Pan right: NOTE and ADDR share the screen.
t send-keys -t qz C-Right
wait_for "^ NOTE ADDR"
check_row 9 " memo 1 HIGH STREET"
t send-keys -t qz Right
t send-keys -t qz E
wait_cursor "1 9 6" || exit 1   # the entry over the ADDR cell, the cursor shown
t send-keys -t qz "10 LOW"
t send-keys -t qz Enter
wait_for "^ memo 10 LOW STREET"
wait_cursor_hidden
t send-keys -t qz C-Left
wait_for "^ NAME---"

t send-keys -t qz Escape
wait_for "^ \." || exit 1
[ -z "$(screen | sed -n '1,23p' | tr -d ' \n')" ] || say_fail "the screen is not clear at the prompt"
t send-keys -t qz "quit" Enter
wait_for '^\$ *$'

got=$(cd "$work" && $py -c "
import dbfread
t = dbfread.DBF('PEOPLE.DBF', load=True)
for kind, rs in (('live', t.records), ('deleted', t.deleted)):
    for r in rs: print(kind, r['NAME'].rstrip(), r['ADDR'].rstrip())")
want="live ANN SMITH 10 LOW STREET
live CY 3 HIGH STREET
deleted BOB 2 HIGH STREET"
[ "$got" == "$want" ] || { failed "the file reads"; echo "$got"; }

finish "browse e2e"
