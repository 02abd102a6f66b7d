#!/usr/bin/env bash
# MODI STRU while another shell has the file open, two real shells in tmux windows of 80 x 25 and then
# 80 x 24 (where model row r is pane row r - 1): Ctrl-End retries for about five seconds, then the
# editing screen comes back with the edits and the message row says so; once the other shell has
# closed the file, Ctrl-End again saves, and DISP STRU lists the new structure.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-strucont-$$"
source "$(dirname "$0")/tmux_session.sh"
tool="$build/interop/commands_tool"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }

for rows in 25 24; do
  off=$((25 - rows))
  m() { echo $(( $1 - off )); }  # the pane row of model row $1
  rm -f "$work"/*
  "$tool" "$work" people >/dev/null || { echo "FAIL: fixture"; exit 1; }
  shells "$rows" a b || exit 1
  t send-keys -t qz:b "USE PEOPLE" Enter
  t send-keys -t qz:b "? 'OPEN'" Enter
  in_pane b wait_for "^OPEN" || exit 1

  # NAME widened to 25, CITY added past the last field (NOTE, model row 11), then Ctrl-End.
  t send-keys -t qz:a "USE PEOPLE" Enter "MODI STRU" Enter
  in_pane a wait_for "Quit/Exit:   ESC" || exit 1
  t send-keys -t qz:a E Enter Enter "25" Enter Enter
  t send-keys -t qz:a Down Down Down Down "CITY" Enter "C" Enter "8" Enter Enter
  in_pane a wait_for "CITY             C          8       0" || exit 1
  start=$(date +%s%N)
  t send-keys -t qz:a C-End
  in_pane a wait_for "to retry, Esc to quit" 15 || exit 1
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ "$took" -lt 4500 ] || [ "$took" -gt 9000 ]; then failed "80 x $rows: the message came after $took ms"; fi
  in_pane a check_row_is "$(m 24)" " Exclusive use of the file could not be obtained...^End to retry, Esc to quit"
  in_pane a check_row "$(m 4)" "         ║ Page:  PgUp  PgDn  ║ Field:     ^Y    ║ Quit/Save:  ^End  ║"
  in_pane a check_row_is "$(m 8)" "                NAME             C         25       0"
  in_pane a check_row_is "$(m 12)" "                CITY             C          8       0"

  # The other shell leaves the file; Ctrl-End saves the same edits.
  t send-keys -t qz:b "USE" Enter "? 'CLOSED'" Enter
  in_pane b wait_for "^CLOSED" || exit 1
  t send-keys -t qz:a C-End
  in_pane a wait_for "^ \. *$" 10 || exit 1
  t send-keys -t qz:a "DISP STRU" Enter
  in_pane a wait_for "Total length" || exit 1
  in_pane a check_row_is "$(m 3)" " NAME             C         25       0"
  in_pane a check_row_is "$(m 7)" " CITY             C          8       0"
  in_pane a check_row_is "$(m 9)" " Total length -             54"
  t send-keys -t qz:a x
  in_pane a wait_for "^ \. *$"

  for w in a b; do t send-keys -t "qz:$w" "quit" Enter; done
  sleep 0.3
  t kill-server
  ls "$work" | grep -q -E '^(XDBFQZR|TDBFQZR)' && { failed "80 x $rows: a temporary file was left"; ls "$work"; }
  got=$(cd "$work" && $py -c "
import dbfread
t = dbfread.DBF('PEOPLE.DBF', load=True)
print(len(t.records) + len(t.deleted), [f.name for f in t.fields], t.records[0]['NAME'])")
  check "80 x $rows: the rebuilt file" "4 ['NAME', 'AGE', 'BORN', 'NOTE', 'CITY'] DORA" "$got"
done

finish "structure contention e2e"
