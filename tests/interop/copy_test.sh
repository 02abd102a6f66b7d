#!/usr/bin/env bash
# COPY TO ... SDF, COPY TO ... STRU EXTE, CREATE ... FROM and CREATE's entry screen typed into the
# shell on the headless console; the files they leave read by three independent readers
# (python3-dbfread, python3-dbf, Perl XBase) and, for the SDF text, byte by byte.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/copy_tool"

# The fields of a data file and its record count, as each reader sees them.
fields_dbfread() {
  (cd "$work" && $py -c "
import sys, dbfread
t = dbfread.DBF(sys.argv[1])
for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)
print(len(t), 'records')" "$1")
}
fields_dbf() {
  (cd "$work" && $py -c "
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
for n in t.field_names:
    i = t.field_info(n); print(n.upper(), chr(i.field_type), i.length, i.decimal)
print(len(t), 'records')" "$1")
}
fields_xbase() {
  (cd "$work" && perl -MXBase -e '
my $t = new XBase $ARGV[0] or die XBase->errstr;
my @n = $t->field_names; my @t = $t->field_types; my @l = $t->field_lengths; my @d = $t->field_decimals;
print "$n[$_] $t[$_] $l[$_] ", ($d[$_] || 0), "\n" for 0 .. $#n;
print $t->last_record + 1, " records\n";' "$1")
}
structure_readers() {  # label file expected
  check "$1 by dbfread" "$3" "$(fields_dbfread "$2")"
  check "$1 by python-dbf" "$3" "$(fields_dbf "$2")"
  check "$1 by Perl XBase" "$3" "$(fields_xbase "$2")"
}

"$tool" make "$work"
# Each argument is one line typed at the prompt, or one field typed on CREATE's entry screen.
"$tool" "$work" "USE PEOPLE" "COPY TO OUT SDF" "COPY TO OUTS STRU EXTE" "CREATE NEW FROM OUTS" \
  "SET DELETED ON" "USE PEOPLE" "COPY TO LIVE SDF" \
  "CREATE TYPED" "name" "c" "20" "" "pay" "n" "10" "2" "born" "d" "" "" "ok" "l" "1" "" "note" "m" "" "" \
  "" "" "" "" > "$work/screen.txt"
check "no message and no error report" $'row 0: \nrow 24: ' "$(cat "$work/screen.txt")"

ann="ANN SMITH            34   1234.5019900517T\r\n"
bob="BOB                   7    -12.25        F\r\n"
cy="CY                  101      0.0020240229F\r\n"
check "SDF of every record" "$(printf "$ann$bob$cy\032" | od -c)" "$(od -c < "$work/OUT.TXT")"
check "SDF with the deleted setting on" "$(printf "$ann$cy\032" | od -c)" "$(od -c < "$work/LIVE.TXT")"

people="NAME C 20 0
AGE N 3 0
PAY N 10 2
BORN D 8 0
OK L 1 0
NOTE M 10 0"
check "structure file rows by dbfread" "$people" "$(cd "$work" && $py -c "
import dbfread
for r in dbfread.DBF('OUTS.DBF'): print(r['FIELD_NAME'], r['FIELD_TYPE'], r['FIELD_LEN'], r['FIELD_DEC'])")"
check "structure file rows by python-dbf" "$people" "$(cd "$work" && $py -c "
import dbf
t = dbf.Table('OUTS.DBF'); t.open()
for r in t: print(r['field_name'].rstrip(), r['field_type'], int(r['field_len']), int(r['field_dec']))")"
check "structure file rows by Perl XBase" "$people" "$(cd "$work" && perl -MXBase -e '
my $t = new XBase "OUTS.DBF" or die XBase->errstr;
for my $i (0 .. $t->last_record) { my ($del, @r) = $t->get_record($i); $r[0] =~ s/\s+$//; print join(" ", @r), "\n"; }')"
structure_readers "structure file's own fields" OUTS.DBF "FIELD_NAME C 10 0
FIELD_TYPE C 1 0
FIELD_LEN N 3 0
FIELD_DEC N 3 0
6 records"
structure_readers "file created from the structure file" NEW.DBF "$people
0 records"
structure_readers "file created on the entry screen" TYPED.DBF "NAME C 20 0
PAY N 10 2
BORN D 8 0
OK L 1 0
NOTE M 10 0
0 records"
check "the entry screen's temporary file is erased" "" "$(cd "$work" && ls | grep -i '\.tmp$' || true)"

finish "copy interop"
