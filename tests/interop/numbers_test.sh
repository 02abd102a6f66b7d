#!/usr/bin/env bash
# Numbers of more digits than a double holds, in a file ogr2ogr writes from CSV (an Integer64 in
# N(20,0), a real in N(24,15)): the shell shows them with every digit (STR() into a character field),
# REPLACE of each field with itself leaves every byte, and values the shell writes (a 20-digit integer,
# VAL() of a real, a negated field) are read back by python3-dbfread with every digit.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/commands_tool"

cat > "$work/numbers.csv" <<'CSV'
BIG,PI,SHOWN
12345678901234567,3.141592653589793,
12345678901234568,-2.718281828459045,
-9007199254740993,0.1,
CSV
echo '"Integer64(20)","Real(24.15)","String(50)"' > "$work/numbers.csvt"
(cd "$work" && ogr2ogr -f "ESRI Shapefile" numbers.dbf numbers.csv 2> ogr.log)

cat > "$work/read_dbfread.py" <<'PY'
import sys, dbfread
for r in dbfread.DBF(sys.argv[1]):
    print('|'.join([repr(r['BIG']), repr(r['PI']), (r['SHOWN'] or '').rstrip()]))
PY
read_back() { (cd "$work" && $py read_dbfread.py numbers.dbf); }

check "ogr2ogr's file read by dbfread" "12345678901234567|3.141592653589793|
12345678901234568|-2.718281828459045|
-9007199254740993|0.1|" "$(read_back)"

cp "$work/numbers.dbf" "$work/ogr.dbf"
run_shell "USE NUMBERS" "REPLACE ALL BIG WITH BIG" "REPLACE ALL PI WITH PI"
# Every byte past the date of the last change.
if cmp -s -i 4 "$work/ogr.dbf" "$work/numbers.dbf"; then echo "ok: REPLACE X WITH X leaves every byte"
else failed "REPLACE X WITH X changed bytes"; cmp -l "$work/ogr.dbf" "$work/numbers.dbf" | head -5; fi

run_shell "USE NUMBERS" "REPLACE ALL SHOWN WITH STR(BIG) + STR(PI, 24, 15)" \
  "APPEND BLANK" "REPLACE BIG WITH 98765432109876543210" "REPLACE PI WITH VAL('2.718281828459045')" \
  "GO TOP" "LOCATE FOR BIG = 12345678901234568" "REPLACE BIG WITH -BIG" "REPLACE PI WITH -PI"
check "what the shell showed and wrote, read by dbfread" \
  "12345678901234567|3.141592653589793|   12345678901234567       3.141592653589793
-12345678901234568|2.718281828459045|   12345678901234568      -2.718281828459045
-9007199254740993|0.1|   -9007199254740993       0.100000000000000
98765432109876543210|2.718281828459045|" "$(read_back)"

finish numbers
