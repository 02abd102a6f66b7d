#!/usr/bin/env bash
# The browse's changes on the file as an independent reader finds them: a cell edited in place, a
# record marked for deletion, fields blanked by type, numbers, dates and logicals typed, read back by
# python3-dbfread. The browse runs in the shell on the headless console, keys typed one at a time.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/browse_tool"

records() {
  (cd "$work" && $py -c "
import dbfread
t = dbfread.DBF('PEOPLE.DBF', load=True)
def show(kind, rs):
    for r in rs: print(kind, '|'.join(str(v).rstrip() for v in r.values()))
show('live', t.records)
show('deleted', t.deleted)")
}

"$tool" make "$work"
check "the file as made" "live ANN SMITH|30|1000.25|1990-05-17|True|memo of ANN SMITH|1 HIGH STREET
live BOB|31|2000.5|1990-05-18|True|memo of BOB|2 HIGH STREET
live CY|32|3000.75|1990-05-19|True|memo of CY|3 HIGH STREET" "$(records)"

# Record 1: the name typed over in place. Record 2: marked for deletion. Record 3: AGE blanked with
# Ctrl-Y, PAY typed (a number too wide first, refused), BORN blanked, OK typed N, NOTE added to in the
# memo window.
out=$("$tool" "$work" "USE PEOPLE<Enter>" "BROW<Enter>" \
  "EZED<Enter>" \
  "<Down><CtrlU>" \
  "<Down><Right><CtrlY>" \
  "<Right>E12345678<Enter><CtrlU>-5.5<Enter>" \
  "<Right><CtrlY>" \
  "<Right>EN<Enter>" \
  "<Right>E<End> TOO<CtrlW>" \
  "<Esc>QUIT<Enter>")
check "no message left" "row 24: " "$out"
check "the file as the browse left it" "live ZED SMITH|30|1000.25|1990-05-17|True|memo of ANN SMITH|1 HIGH STREET
live CY|0|-5.5|None|False|memo of CY TOO|3 HIGH STREET
deleted BOB|31|2000.5|1990-05-18|True|memo of BOB|2 HIGH STREET" "$(records)"

finish "browse files"
