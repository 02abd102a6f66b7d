#!/usr/bin/env bash
# MODI STRU end to end in the real binary on a real terminal: tmux at 80 x 25 runs qzrix on a file the
# engine made; the editing screen is drawn with its frame characters, a field is added past the last
# one and saved with Ctrl-End, and DISP STRU lists the new structure.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-stru-$$"
source "$(dirname "$0")/tmux_session.sh"
tool="$build/interop/commands_tool"

"$tool" "$work" people >/dev/null || { echo "FAIL: no data file"; exit 1; }
start "'$qzrix'" || exit 1
wait_for "^ \." || exit 1

t send-keys -t qz "USE PEOPLE" Enter "MODI STRU" Enter
wait_for "Quit/Exit:   ESC" || exit 1
check_row_is 1 "         ╔════════════════════╦══════════════════╦═══════════════════╗"
check_row_is 3 "         ║ Rec:     ↑    ↓    ║ Char:     DEL    ║ Edit Field:   E   ║"
check_row_is 8 "                NAME             C         20       0"

# Past the last field (NOTE, row 11) a new one on row 12, then Ctrl-End.
t send-keys -t qz Down Down Down Down
t send-keys -t qz "CITY" Enter "C" Enter "8" Enter Enter
wait_for "CITY             C          8       0" || exit 1
t send-keys -t qz C-End
wait_for "^ \. *$" || exit 1

t send-keys -t qz "DISP STRU" Enter
wait_for "Total length" || exit 1
check_row_is 7 " CITY             C          8       0"
check_row_is 9 " Total length -             49"
check_row_is 10 "Press any key to continue..."
t send-keys -t qz x
wait_for "^ \. *$"

t send-keys -t qz "QUIT" Enter
wait_for '^\$ *$'
ls "$work" | grep -q -E '^(XDBFQZR|TDBFQZR)' && { failed "a temporary file was left"; ls "$work"; }

finish "structure e2e"
