#!/usr/bin/env bash
# The memo editor in the real shell on a real terminal (tmux at 80 x 25): the window, the keys as a
# terminal sends them (Ctrl-End and Ctrl-Right as escape sequences, Ctrl-B and Ctrl-W as bytes), the
# abort question and the text MEMOEDIT() gives back to ?.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-memo-$$"
source "$(dirname "$0")/tmux_session.sh"
check_cells() {  # row, column, expected text there (blanks at the end of a row are not shown)
  local got want
  got=$(row "$1" | cut -c"$(( $2 + 1 ))-$(( $2 + ${#3} ))" | sed 's/ *$//')
  want=$(printf '%s' "$3" | sed 's/ *$//')
  [ "$got" = "$want" ] || failed "row $1 column $2 is '$got', expected '$want'"
}

session "'$qzrix'"
wait_for "^ \." || exit 1

# The window at rows 5-8, columns 10-19: "AAAA BBBB CCCC" wraps after its last blank that fits.
t send-keys -t qz '? MEMOEDIT("AAAA BBBB CCCC", 5, 10, 8, 19)' Enter
wait_for "^ *CCCC" && check_cells 5 10 "AAAA BBBB " && check_cells 6 10 "CCCC"
# Ctrl-End goes to the end without saving; typing there re-flows; Ctrl-W saves.
t send-keys -t qz C-End
t send-keys -t qz "DDDDDD"
wait_for "CCCCDDDDDD" && check_cells 6 10 "CCCCDDDDDD" && check_cells 7 10 "          "
t send-keys -t qz C-w
wait_for "AAAA BBBB CCCCDDDDDD$"

# Ctrl-Right goes to the next word, Ctrl-B on to the next paragraph; Ins switches to insert mode.
t send-keys -t qz '? MEMOEDIT("AB CD" + CHR(13) + CHR(10) + "EF", 5, 10, 8, 19)' Enter
wait_for "^ *EF"
t send-keys -t qz IC C-Right "1" C-b "2" C-w
wait_for "^ *2EF$" && wait_for "^ *AB 1CD$"

# Esc asks at row 0, column 60; N goes on, Esc and Y give back the text as it was.
t send-keys -t qz '? MEMOEDIT("KEEP", 5, 10, 8, 19)' Enter
wait_for "^ *KEEP"
t send-keys -t qz "XX" Escape
wait_for "Abort Edit? (Y/N)" && check_cells 0 60 "Abort Edit? (Y/N)"
t send-keys -t qz "n"
for _ in $(seq 1 100); do screen | grep -q "Abort Edit" || break; sleep 0.05; done
check_cells 0 60 "                 "
t send-keys -t qz Escape
wait_for "Abort Edit? (Y/N)"
t send-keys -t qz "Y"
wait_for "^ *KEEP$"

t send-keys -t qz "quit" Enter
for _ in $(seq 1 100); do t has-session -t qz 2>/dev/null || break; sleep 0.05; done
finish "memo editor e2e"
