#!/usr/bin/env bash
# Four-digit years on the file as an independent reader finds them: with SET CENTURY ON, 1900 typed
# in a GET at the prompt, 1945 in the record editor, 2049 and 2050 in the browse (the years a
# two-digit year cannot reach from the default epoch, and the two on each side of its end), read back
# by python3-dbfread. The shell runs on the headless console, keys typed one at a time.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/browse_tool"

births() {
  (cd "$work" && $py -c "
import dbfread
for r in dbfread.DBF('PEOPLE.DBF'): print(r['NAME'].rstrip(), r['BORN'])")
}

"$tool" make "$work"
# Record 4 appended blank. The GET on record 1; EDIT on record 2, Enter over NAME, AGE and PAY to
# BORN, Esc Esc leaves; BROW on record 3, three fields right to BORN, E and the date, Down to record 4,
# E and the date, Esc leaves. Each date is typed to the end of its field, which stays (confirm is on),
# and Enter stores it.
out=$("$tool" "$work" "SET CENTURY ON<Enter>" "USE PEOPLE<Enter>" "APPEND BLANK<Enter>" "GO 1<Enter>" \
  "@ 5,1 GET BORN<Enter>" "01011900<Enter>" \
  "GO 2<Enter>" "EDIT<Enter>" "<Enter><Enter><Enter>12311945<Enter>" "<Esc><Esc>" \
  "GO 3<Enter>" "BROW<Enter>" "<Right><Right><Right>E06152049<Enter>" "<Down>E02282050<Enter>" "<Esc>" \
  "QUIT<Enter>")
check "no message left" "row 24: " "$out"
check "the dates as typed" "ANN SMITH 1900-01-01
BOB 1945-12-31
CY 2049-06-15
 2050-02-28" "$(births)"

finish "century"
