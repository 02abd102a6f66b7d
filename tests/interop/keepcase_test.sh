#!/usr/bin/env bash
# Mixed-case names in a file python3-dbf wrote, at the prompt of the shell on the headless console:
# with SET KEEPCASE ON, SEEK and LOCATE find them as typed and REPLACE stores what was typed, as
# python3-dbfread reads it back; with it off the line is upper-cased as before, and nothing matches.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/commands_tool"

"$py" - "$work/SIDS.DBF" <<'PY'
import sys, dbf
t = dbf.Table(sys.argv[1], 'NAME C(12); N N(3,0)', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
for i, name in enumerate(['Ashe', 'Wake', 'Alleghany', 'WAKE']):
    t.append((name, i + 1))
t.close()
PY
read_names() {
  "$py" - "$work/SIDS.DBF" <<'PY'
import sys, dbfread
print(' '.join(r['NAME'].rstrip() for r in dbfread.DBF(sys.argv[1], encoding='cp437')))
PY
}

# On: the quoted text keeps its case.
out=$("$tool" "$work" shell "SET KEEPCASE ON" "USE SIDS" "INDEX ON NAME TO SIDSN" "SEEK 'Wake'" \
  "REPLACE NAME WITH 'Wake County'" "LOCATE FOR NAME = 'Ashe'" "REPLACE NAME WITH 'Ashe-x'" \
  "UNLOCK" "X = FOUND()" "? X")
check "on: no message" "message: " "$(grep '^message' <<<"$out")"
check "on: SEEK and LOCATE found them, REPLACE stored as typed" "Ashe-x Wake County Alleghany WAKE" "$(read_names)"

# Off: the line is upper-cased; 'Alleghany' becomes 'ALLEGHANY' and SEEK finds nothing to change,
# so the REPLACE lands at the end of the file.
out=$("$tool" "$work" shell "USE SIDS INDEX SIDSN" "SEEK 'Alleghany'" "REPLACE N WITH 99")
check "off: the line upper-cased, nothing found" "message:  No record at the end of the file.....Replace not done" \
  "$(grep '^message' <<<"$out")"
check "off: nothing changed" "Ashe-x Wake County Alleghany WAKE" "$(read_names)"
finish "keepcase interop"
