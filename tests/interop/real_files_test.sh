#!/usr/bin/env bash
# Files real tools write, opened by the engine: a data file GDAL wrote (numeric fields N(24,15) and
# N(9,0), a C(80), a date) is read, changed and indexed, then read the same by dbfread and by GDAL's
# ogrinfo. (Other writers' memo layouts: dialects_test.sh.)
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/real_files_tool"

if ! command -v ogr2ogr >/dev/null; then echo "FAIL: ogr2ogr (gdal-bin) is not installed"; exit 1; fi

# --- A file GDAL wrote.
printf 'name,amount,count,when\nANN,12.5,3,2024-01-02\nBOB,-0.000123456789,42,2023-12-31\nCY,1234567.875,0,1999-12-31\n' > "$work/in.csv"
ogr2ogr -f "ESRI Shapefile" "$work/gdal" "$work/in.csv" -oo AUTODETECT_TYPE=YES 2>/dev/null
check "GDAL writes N(24,15)" "amount: Real (24.15)" "$(ogrinfo -ro -al -so "$work/gdal/in.dbf" | grep '^amount:')"
check "GDAL's file read by us" "ANN|12.500000000|3.000000000|20240102|0
BOB|-0.000123457|42.000000000|20231231|0
CY|1234567.875000000|0.000000000|19991231|0" "$("$tool" dump "$work/gdal" in)"

check "GDAL's file changed and indexed on AMOUNT by us" "ZED
BOB
ANN
CY" "$("$tool" change "$work/gdal" in)"
changed="ANN|98765.432100000|3.000000000|20240102|0
BOB|-0.000123457|42.000000000|20231231|0
CY|1234567.875000000|0.000000000|19991231|0
ZED|-1.250000000|7.000000000|20240229|0"
check "changed, read by us" "$changed" "$("$tool" dump "$work/gdal" in)"
check "changed, read by dbfread" "$changed" "$(cd "$work/gdal" && $py -c "
import dbfread
for r in dbfread.DBF('in.dbf', load=True):
    print('%s|%.9f|%.9f|%s|0' % (r['name'], r['amount'], r['count'], r['when'].strftime('%Y%m%d')))")"
check "changed, read by ogrinfo" "$changed" "$(ogrinfo -ro -al -q "$work/gdal/in.dbf" | awk -F' = ' '
  /^  name \(String\)/ { n = $2 } /^  amount \(Real\)/ { a = $2 } /^  count \(Integer\)/ { c = $2 }
  /^  when \(Date\)/ { w = $2; gsub("/", "", w); printf "%s|%.9f|%.9f|%s|0\n", n, a, c, w }')"
check "ogrinfo sees the widths kept" "amount: Real (24.15)
count: Integer (9.0)" "$(ogrinfo -ro -al -so "$work/gdal/in.dbf" | grep -E '^(amount|count):')"

finish "real files interop"
