#!/usr/bin/env bash
# The files the shell's changing commands leave, read by independent readers: after REPLACE ALL,
# REPLACE, INDEX ON, APPEND FROM (SDF text, and a data file python3-dbf wrote), PACK and ZAP typed at
# the prompt of the shell on the headless console, python3-dbfread, python3-dbf and Perl XBase see
# the records the user expects, and Perl XBase walks the indexes in key order to the right records.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/commands_tool"

cat > "$work/read_dbfread.py" <<'PY'
import sys, dbfread
def fmt(r, deleted):
    age = r.get('AGE')
    return '|'.join([(r.get('NAME') or '').rstrip(), '' if age is None else str(int(age)), r.get('NOTE') or '',
                     '1' if deleted else '0'])
t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')
for r in t.records: print(fmt(r, False))
for r in t.deleted: print(fmt(r, True))
PY
cat > "$work/read_dbf.py" <<'PY'
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
for r in t:
    age = r['age']
    print('|'.join([(r['name'] or '').rstrip(), '' if age is None else str(int(age)), (r['note'] or '').rstrip(),
                    '1' if dbf.is_deleted(r) else '0']))
PY
cat > "$work/read_xbase.pl" <<'PL'
use XBase;
my $t = new XBase $ARGV[0] or die XBase->errstr;
for my $i (0 .. $t->last_record) {
  my ($del, $name, $age, $note) = $t->get_record($i, qw(NAME AGE NOTE));
  $name =~ s/\s+$//;
  print join('|', $name, defined $age ? int($age) : '', defined $note ? $note : '', $del ? 1 : 0), "\n";
}
PL
# The index walked in key order: the field of each record it points to, after checking that the
# entry's key is that record's value.
cat > "$work/walk_ntx.pl" <<'PL'
use XBase; use XBase::Index;
my ($dbf, $ntx, $field, $type) = @ARGV;
my $t = new XBase $dbf or die XBase->errstr;
my $idx = XBase::Index->new($ntx, type => $type) or die "$ntx: " . XBase::Index->errstr;
$idx->prepare_select or die "$ntx: " . $idx->errstr;
while (my ($key, $recno) = $idx->fetch) {
  my ($del, $v) = $t->get_record($recno - 1, $field);
  die "$ntx: entry for record $recno past the file\n" unless defined $del;
  $v =~ s/\s+$//; $key =~ s/\s+$//;
  die "$ntx: key '$key' but record $recno holds '$v'\n" unless $type eq 'C' ? $key eq $v : $key == $v;
  print "$v\n";
}
PL
cat > "$work/write_dbf.py" <<'PY'
import sys, dbf
t = dbf.Table(sys.argv[1], 'name C(10); age N(3,0); city C(8)', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('FRED', 60, 'ROME'))
t.append(('GIL', 61, 'OSLO'))
t.close()
PY

readers() {  # label expected (sorted lines NAME|AGE|NOTE|DELETED)
  check "$1 by dbfread" "$2" "$(cd "$work" && $py read_dbfread.py PEOPLE.DBF | sort)"
  check "$1 by python-dbf" "$2" "$(cd "$work" && $py read_dbf.py PEOPLE.DBF | sort)"
  check "$1 by Perl XBase" "$2" "$(cd "$work" && perl read_xbase.pl PEOPLE.DBF | sort)"
}
walk() {  # label index field type expected
  check "$1: $2 walked by Perl XBase" "$5" "$(cd "$work" && perl walk_ntx.pl PEOPLE.DBF "$2" "$3" "$4" 2>&1)"
}

memo="$(printf 'z%.0s' $(seq 1100)) end"
"$tool" "$work" people

run_shell "USE PEOPLE" "REPLACE ALL AGE WITH AGE + 1" "GO 2" "REPLACE NOTE WITH 'changed'"
readers "REPLACE ALL and REPLACE" "ANN SMITH|35|CHANGED|0
BOB|8||1
CY|102|$memo|0
DORA|41|dora's memo|0"

run_shell "USE PEOPLE" "INDEX ON NAME TO BYNAME" "INDEX ON AGE TO BYAGE"
walk "INDEX ON" BYNAME.NTX NAME C "ANN SMITH
BOB
CY
DORA"
walk "INDEX ON" BYAGE.NTX AGE N "8
35
41
102"

printf 'EVE                  50\r\nHAL                   5\n\032' > "$work/NEW.TXT"
run_shell "USE PEOPLE INDEX BYNAME" "APPEND FROM NEW SDF"
(cd "$work" && $py write_dbf.py PYW.DBF)
run_shell "USE PEOPLE INDEX BYNAME" "APPEND FROM PYW"
readers "APPEND FROM text and from python-dbf's file" "ANN SMITH|35|CHANGED|0
BOB|8||1
CY|102|$memo|0
DORA|41|dora's memo|0
EVE|50||0
FRED|60||0
GIL|61||0
HAL|5||0"
walk "APPEND FROM" BYNAME.NTX NAME C "ANN SMITH
BOB
CY
DORA
EVE
FRED
GIL
HAL"

run_shell "USE PEOPLE INDEX BYNAME" "PACK"
readers "PACK" "ANN SMITH|35|CHANGED|0
CY|102|$memo|0
DORA|41|dora's memo|0
EVE|50||0
FRED|60||0
GIL|61||0
HAL|5||0"
walk "PACK" BYNAME.NTX NAME C "ANN SMITH
CY
DORA
EVE
FRED
GIL
HAL"

run_shell "USE PEOPLE INDEX BYNAME" "ZAP"
readers "ZAP" ""
walk "ZAP" BYNAME.NTX NAME C ""
run_shell "USE PEOPLE INDEX BYNAME" "APPEND BLANK" "REPLACE NAME WITH 'after zap'"
readers "APPEND BLANK after ZAP" "AFTER ZAP|||0"
walk "APPEND BLANK after ZAP" BYNAME.NTX NAME C "AFTER ZAP"

finish "command interop"
