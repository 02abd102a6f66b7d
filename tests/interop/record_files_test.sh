#!/usr/bin/env bash
# The record editor's changes on the files as an independent reader finds them: fields typed over, a
# number too wide refused and typed again, a memo edited in the window and one abandoned, a record
# appended at the end with the values typed, read back by python3-dbfread (the memo texts from the
# DBT). The editor runs in the shell on the headless console (browse_tool types one key at a time,
# each when the shell waits for one).
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/browse_tool"

records() {
  (cd "$work" && $py -c "
import dbfread
t = dbfread.DBF('PEOPLE.DBF', load=True)
for r in t.records: print('|'.join(repr(v) if k == 'NOTE' else str(v).rstrip() for k, v in r.items()))
print(len(t.deleted), 'deleted')")
}

"$tool" make "$work"
# Record 1: every field typed (PAY too wide first), its memo opened with Ctrl-PgDn and saved with
# Ctrl-W; PgDn to BOB; Esc End to CY, whose memo is opened, typed in and abandoned (Esc Y); Ctrl-PgDn
# at the end appends DAN; N leaves.
out=$("$tool" "$work" "USE PEOPLE<Enter>" "EDIT<Enter>" \
  "<CtrlY>ANNA LEE<Enter>" "45<Enter>" "1234567890<Enter><CtrlU>-5.5<Enter>" "<Enter>" "N<Enter>" \
  "<Enter><CtrlPgDn><End> and more<Enter>second line<CtrlW>" \
  "<CtrlY>9 NEW ROAD<PgDn>" \
  "<Esc><End>" "<Down><Down><Down><Down><Down><Down><CtrlPgDn>zzz<Esc>Y" \
  "<CtrlPgDn>Y<Enter>" "DAN<Enter>50<Enter>7.25<PgDn>" "N<Enter>" "QUIT<Enter>")
check "no message left" "row 24: " "$out"
check "the files as the editor left them" "ANNA LEE|45|-5.5|1990-05-17|False|'memo of ANN SMITH and more\r\nsecond line'|9 NEW ROAD
BOB|31|2000.5|1990-05-18|True|'memo of BOB'|2 HIGH STREET
CY|32|3000.75|1990-05-19|True|'memo of CY'|3 HIGH STREET
DAN|50|7.25|None|None|None|
0 deleted" "$(records)"
[ -e "$work/XDBFQZR.DBF" ] && failed "the structure file is left"

finish "record files"
