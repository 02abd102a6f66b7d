#!/usr/bin/env bash
# The browse's search key in the real binary in tmux at 80 x 25 and 80 x 24 (where model row r is pane
# row r - 1): / asks on row 23, the text typed in small letters finds the record whose column holds it
# in capitals, Enter alone looks again and says on row 24 that no later record holds it, Esc leaves the
# question; the browse's legend and the prompt afterwards are as they always are.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-search-$$"
source "$(dirname "$0")/tmux_session.sh"
tool="$build/interop/commands_tool"
"$tool" "$work" people >/dev/null || { echo "FAIL: no data file"; exit 1; }  # DORA, ANN SMITH, *BOB, CY

for rows in 25 24; do
  off=$((25 - rows))
  m() { echo $(( $1 - off )); }  # the pane row of model row $1
  start "'$qzrix'" "$rows" || exit 1
  wait_for "^ \." || exit 1
  t send-keys -t qz "USE PEOPLE" Enter "BROW" Enter
  wait_for "GoTo Rec #:   G" || exit 1
  check_row "$(m 9)" " DORA "

  t send-keys -t qz /
  wait_for "Search for which text ?" || exit 1
  check_row "$(m 23)" "                  Search for which text ?"
  t send-keys -t qz "smith" Enter
  wait_for "^ ANN SMITH" || exit 1
  [ "$off" = 0 ] && check_row 0 " Record No. 2 "
  check_row "$(m 10)" "*BOB"
  check_row_is "$(m 23)" ""

  t send-keys -t qz / Enter  # the last text again: no later record holds it
  wait_for "Text not found" || exit 1
  check_row_is "$(m 24)" " Text not found"
  check_row "$(m 9)" " ANN SMITH"

  t send-keys -t qz / "zz" Escape  # the question left: nothing moves
  wait_until "Search for which" 1
  for _ in $(seq 1 40); do shows "Search for which" || break; sleep 0.05; done
  check_row_is "$(m 23)" ""
  check_row "$(m 9)" " ANN SMITH"

  t send-keys -t qz / "o" Enter
  wait_for "^\*BOB" || exit 1
  check_row "$(m 2)" "║ CURSOR   Lt  Rt  ║"
  t send-keys -t qz Escape
  wait_for "^ \. *$" || exit 1
  shows "QUIT? (Q/A/I)" && say_fail "the search raised the error report"
  t send-keys -t qz "QUIT" Enter
  wait_for '^\$ *$'
  t kill-server
  # The next size's server starts only once this one has gone: a session made while it is going
  # would end with it.
  for _ in $(seq 1 100); do t list-sessions >/dev/null 2>&1 || break; sleep 0.05; done
  for _ in $(seq 1 100); do [ -S "/tmp/tmux-$(id -u)/$sock" ] || break; sleep 0.05; done
done

finish "search e2e"
