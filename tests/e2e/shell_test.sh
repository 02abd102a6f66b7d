#!/usr/bin/env bash
# The real shell on a real terminal: tmux at 80 x 25 runs qzrix in a scratch folder; keys are sent
# with send-keys and the screen is read with capture-pane.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-e2e-$$"
source "$(dirname "$0")/tmux_session.sh"

start "'$qzrix'" || exit 1
wait_for "^ \." || exit 1

# A line nothing recognises: the message on row 24 (column 1).
t send-keys -t qz "hello" Enter
wait_for "Unidentified Command" && check_row 24 " Unidentified Command ............... Please Reenter"

# PgUp recalls the line (upper-cased) into the field at column 3 of row 23; PgDn walks back: the same
# line once more, and again at the bottom, then an empty field.
t send-keys -t qz PPage
wait_for "^ \. HELLO" && check_row 23 " . HELLO"
t send-keys -t qz NPage NPage NPage
wait_for "^ \. *$"

# A frame character shown as the right Unicode character.
t send-keys -t qz "? CHR(201)+CHR(205)+CHR(187)" Enter
wait_for "╔═╗"

# F10 and Ctrl-PgDn decoded to their key codes (the keys queue behind the line that reads them).
t send-keys -t qz "? INKEY(0)" Enter F10
wait_for "^ *-9$"
t send-keys -t qz "? INKEY(0)" Enter C-NPage
wait_for "^ *30$"

# SET CENTURY ON: a date shown with its four-digit year, typed at the prompt as CTOD reads it.
t send-keys -t qz "SET CENTURY ON" Enter "? CTOD('12/31/1899') + 1" Enter
wait_for "^01/01/1900$"

# QUIT gives the terminal back: the shell in the pane prompts and answers again.
t send-keys -t qz "quit" Enter
wait_for '^\$ *$'
t send-keys -t qz "echo back-\$((40+2))" Enter
wait_for "^back-42"
screen | grep -q "QUIT? (Q/A/I)" && failed "an error report is on the screen"

finish "shell e2e"
