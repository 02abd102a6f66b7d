#!/usr/bin/env bash
# BROW and EDIT where there is no record to stand on, in the real binary in tmux at 80 x 25 and 80 x 24
# (where model row r is pane row r - 1): after GO past the last record both begin on the last record,
# and Ctrl-U there marks it without a lock message; a file without records or without fields is said
# on the message row and the prompt comes back.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-norec-$$"
source "$(dirname "$0")/tmux_session.sh"
tool="$build/interop/commands_tool"

"$tool" "$work" people >/dev/null || { echo "FAIL: no data file"; exit 1; }
run_shell "USE PEOPLE" "COPY TO S STRU EXTE" "CREATE EMPTY FROM S"
cp "$work/PEOPLE.DBF" "$work/PEOPLE.DBF.orig"
# BARE.DBF: a header that describes no field, with two records of their deletion flag alone.
printf '\003\176\001\002\002\000\000\000\041\000\001\000%b\015  \032' "$(printf '\\000%.0s' $(seq 20))" \
  > "$work/BARE.DBF"

for rows in 25 24; do
  off=$((25 - rows))
  cp "$work/PEOPLE.DBF.orig" "$work/PEOPLE.DBF"
  m() { echo $(( $1 - off )); }  # the pane row of model row $1
  start "'$qzrix'" "$rows" || exit 1
  wait_for "^ \." || exit 1

  # At the end of the file: the last record (CY, record 4) on the first table row, no blank one.
  t send-keys -t qz "USE PEOPLE" Enter "GO 99999" Enter "BROW" Enter
  wait_for "GoTo Rec #:   G" || exit 1
  [ "$off" = 0 ] && check_row 0 " Record No. 4 "
  check_row "$(m 9)" " CY "
  check_row_is "$(m 10)" ""
  t send-keys -t qz C-u
  wait_for "^\*CY " || exit 1
  check_row_is "$(m 24)" ""
  t send-keys -t qz Escape
  wait_for "^ \. *$" || exit 1

  t send-keys -t qz "GO 99999" Enter "EDIT" Enter
  wait_for "ADDITIONAL FUNCTIONS" || exit 1
  check_row_is "$(m 3)" " NAME        CY"
  check_row "$(m 24)" " Record No.         4"
  t send-keys -t qz Escape
  wait_for "ESC)-QUIT"
  t send-keys -t qz Escape
  wait_for "^ \. *$" || exit 1

  # Nothing to show: the message, the prompt as it was.
  for case in "EMPTY BROW records" "BARE BROW fields" "BARE EDIT fields"; do
    set -- $case
    t send-keys -t qz "USE $1" Enter "$2" Enter
    wait_for "The file has no $3" || exit 1
    check_row_is "$(m 24)" " The file has no $3"
    check_row "$(m 23)" " ."
    shows "QUIT? (Q/A/I)" && say_fail "$2 on $1 raised the error report"
  done

  t send-keys -t qz "QUIT" Enter
  wait_for '^\$ *$'
  t kill-server
  ls "$work" | grep -q -E '^(XDBFQZR|TDBFQZR)' && { failed "a temporary file was left"; ls "$work"; }
  got=$(cd "$work" && $py -c "
import dbfread
print(' '.join(r['NAME'].rstrip() for r in dbfread.DBF('PEOPLE.DBF', load=True).deleted))")
  [ "$got" == "BOB CY" ] || failed "80 x $rows: the records marked deleted are '$got'"
done

finish "no record e2e"
