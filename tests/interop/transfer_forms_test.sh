#!/usr/bin/env bash
# COPY TO a data file, CSV and delimited text, and APPEND FROM CSV and delimited text, typed into the
# shell on the headless console, on a file python3-dbf wrote (code page 1252, memos, a deleted
# record); what they leave read by independent readers: dbfread, Perl XBase and GDAL for the data
# files, Python's csv module for the CSV, byte by byte for the delimited text.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/copy_tool"

(cd "$work" && $py -c '
import dbf, datetime
t = dbf.Table("SRC.DBF", "name C(24); age N(3,0); pay N(10,2); born D; ok L; note M", dbf_type="db3", codepage="cp1252")
t.open(dbf.READ_WRITE)
t.append(("Smith, \"Ann\"", 34, 1234.5, datetime.date(1990, 5, 17), True, "first line\r\nsecond, with \"quotes\""))
t.append(("Bob", 7, -12.25, None, False, ""))
t.append(("Caf\u00e9 No\u00ebl", 101, 0, datetime.date(2024, 2, 29), False, "\u00e7\u00e0 et l\u00e0"))
t.append(("Dora", 50, 10, datetime.date(1961, 1, 2), True, "x" * 1500))
dbf.delete(t[1])
t.close()')

screen=$("$tool" "$work" "USE SRC" "COPY TO OUT" "COPY TO OUT CSV" "COPY TO OUT DELIMITED" "SET DELETED ON" \
  "COPY TO LIVE" "SET DELETED OFF" "COPY TO DST FOR .F." "COPY TO DSTD FIELDS NAME, AGE, PAY, BORN, OK FOR .F.")
check "copies: no message and no error report" $'row 0: \nrow 24: ' "$screen"

# Every record of a data file with its deletion mark and its memo, as each reader sees it (an empty
# memo, which python3-dbf writes as a block, is none in our files: the same text).
records_dbfread() {
  (cd "$work" && $py -c '
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True)
print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields], t.encoding)
memo = lambda r: ["" if v is None and f.type == "M" else v for f, v in zip(t.fields, r.values())]
for r in t.records: print("live", memo(r))
for r in t.deleted: print("deleted", memo(r))' "$1")
}
records_xbase() {
  (cd "$work" && perl -MXBase -e '
my $t = new XBase $ARGV[0] or die XBase->errstr;
for my $i (0 .. $t->last_record) { my ($del, @r) = $t->get_record($i); print "$del|", join("|", map { $_ // "" } @r), "\n"; }' "$1")
}
check "the data file's copy by dbfread: fields, records, deletion marks, memos" "$(records_dbfread SRC.DBF)" \
  "$(records_dbfread OUT.DBF)"
check "the data file's copy by Perl XBase" "$(records_xbase SRC.DBF)" "$(records_xbase OUT.DBF)"
check "the copy has a memo file" "yes" "$([ -f "$work/OUT.DBT" ] && echo yes)"
check "the data file's copy by GDAL: its live records, text in its code page" "$(printf '%s\n' \
  'NAME (String) = Smith, "Ann"' 'AGE (Integer) = 34' 'NAME (String) = Café Noël' 'AGE (Integer) = 101' \
  'NAME (String) = Dora' 'AGE (Integer) = 50')" \
  "$(ogrinfo -ro -al -q "$work/OUT.DBF" | grep -E '^  (NAME|AGE) ' | sed 's/^  //')"
check "SET DELETED ON: the deleted record stays behind" "3 live, 0 deleted" "$(cd "$work" && $py -c '
import dbfread
t = dbfread.DBF("LIVE.DBF", load=True); print(len(t.records), "live,", len(t.deleted), "deleted")')"

# The CSV as Python's csv module reads it, against dbfread's reading of the source: a header of the
# field names, every record (sorted: the order is the unit tests'), values as a spreadsheet shows them.
check "CSV by Python's csv module, against dbfread" "same" "$(cd "$work" && $py -c '
import csv, dbfread
t = dbfread.DBF("SRC.DBF", load=True)
def text(f, v):
    if v is None: return ""
    if f.type == "N": return f"{v:.{f.decimal_count}f}"
    if f.type == "D": return v.isoformat()
    if f.type == "L": return "T" if v else "F"
    return v
want = [[f.name for f in t.fields]] + sorted([text(f, r[f.name]) for f in t.fields] for r in t.records + t.deleted)
with open("OUT.CSV", encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
got = rows[:1] + sorted(rows[1:])
print("same" if got == want else "differ:\n%r\n%r" % (got, want))')"
check "the CSV names UTF-8 as its code page" "UTF-8" "$(cat "$work/OUT.CSV.CPG")"

# The delimited text byte by byte (code page 1252, named beside it), and read back.
want_delimited=$(printf '"Smith, "Ann"",34,1234.50,19900517,T\r\n"Bob",7,-12.25,,F\r\n"Caf\xe9 No\xebl",101,0.00,20240229,F\r\n"Dora",50,10.00,19610102,T\r\n\032' | od -c)
check "delimited text" "$want_delimited" "$(od -c < "$work/OUT.TXT")"
check "the delimited text names its code page" "1252" "$(cat "$work/OUT.TXT.CPG")"
screen=$("$tool" "$work" "USE DSTD" "APPEND FROM OUT DELIMITED")
check "delimited append: no message" $'row 0: \nrow 24: ' "$screen"
check "delimited text read back, by dbfread" "same" "$(cd "$work" && $py -c '
import dbfread
src = dbfread.DBF("SRC.DBF", load=True)
back = dbfread.DBF("DSTD.DBF", load=True)
want = sorted([r["NAME"], r["AGE"], r["PAY"], r["BORN"], r["OK"]] for r in src.records + src.deleted)
got = sorted(list(r.values()) for r in back.records)
print("same" if got == want and not back.deleted else "differ:\n%r\n%r" % (got, want))')"

# A CSV that Python's csv module writes: a byte-order mark, columns in another order and case, one of
# no field, commas, quotes and a line break inside fields, text beyond ASCII.
(cd "$work" && $py -c '
import csv
rows = [["note", "Name", "extra", "age", "pay", "born", "ok"],
        ["two\nlines, \"quoted\"", "Zo\u00eb, \"Z\"", "x", "42", "12.5", "2001-02-03", "T"],
        ["", "\u00c9mile", "y", "", "-3", "", "F"]]
with open("IN.CSV", "w", encoding="utf-8-sig", newline="") as f:
    csv.writer(f).writerows(rows)')
screen=$("$tool" "$work" "USE DST" "APPEND FROM IN CSV")
check "CSV append: the column of no field said" $'row 0: \nrow 24:  Column extra matches no field...Skipped' "$screen"
check "CSV appended, read back by dbfread" "$(cat <<'EOF'
['Zoë, "Z"', 42, 12.5, datetime.date(2001, 2, 3), True, 'two\nlines, "quoted"']
['Émile', None, -3.0, None, False, None]
EOF
)" "$(cd "$work" && $py -c '
import dbfread
for r in dbfread.DBF("DST.DBF", load=True).records: print(list(r.values()))')"

finish "transfer forms interop"
