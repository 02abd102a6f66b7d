#!/usr/bin/env bash
# The record editor in the real binary on a real terminal (tmux at 80 x 25): EDIT, a field changed, the
# memo opened with Ctrl-PgDn, typed in and saved with Ctrl-W, the editor left with Esc Esc; the prompt
# back on a clear screen and the files read back by python3-dbfread.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-edit-$$"
source "$(dirname "$0")/tmux_session.sh"

"$build/interop/browse_tool" make "$work" || exit 1
start "'$qzrix'" || exit 1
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
[ -z "$(screen | sed -n '1,23p' | tr -d ' \n')" ] || say_fail "the screen is not clear at the prompt"
[ -e "$work/XDBFQZR.DBF" ] && failed "the structure file is left"
t send-keys -t qz "quit" Enter
wait_for '^\$ *$'

got=$(cd "$work" && $py -c "
import dbfread
for r in dbfread.DBF('PEOPLE.DBF', load=True).records: print(r['NAME'].rstrip(), '|', r['NOTE'])")
want="ZOE | memo of ANN SMITH typed
BOB | memo of BOB
CY | memo of CY"
[ "$got" == "$want" ] || { failed "the files read"; echo "$got"; }

finish "record e2e"
