#!/usr/bin/env bash
# Files the engine writes (data, memo, SDF, structure-extended) read by three independent readers
# (python3-dbfread, python3-dbf, Perl XBase) with the same values; files two of them write opened,
# read and changed by the engine, then read back by all three.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/engine_interop"

cat > "$work/read_dbfread.py" <<'PY'
import sys, dbfread
def fmt(rec, deleted):
    age, pay, born = rec.get('AGE'), rec.get('PAY'), rec.get('BORN')
    return '|'.join([(rec.get('NAME') or '').rstrip(), '' if age is None else str(int(age)),
                     '' if pay is None else '%.2f' % pay, '' if born is None else born.strftime('%Y%m%d'),
                     'T' if rec.get('OK') else 'F', rec.get('NOTE') or '', '1' if deleted else '0'])
t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')
for r in t.records: print(fmt(r, False))
for r in t.deleted: print(fmt(r, True))
PY
cat > "$work/read_dbf.py" <<'PY'
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
for r in t:
    age, pay, born = r['age'], r['pay'], r['born']
    print('|'.join([(r['name'] or '').rstrip(), '' if age is None else str(int(age)),
                    '' if pay is None else '%.2f' % pay, '' if not born else born.strftime('%Y%m%d'),
                    'T' if r['ok'] else 'F', (r['note'] or '').rstrip(), '1' if dbf.is_deleted(r) else '0']))
PY
cat > "$work/read_xbase.pl" <<'PL'
use XBase;
my $t = new XBase $ARGV[0] or die XBase->errstr;
for my $i (0 .. $t->last_record) {
  my ($del, $name, $age, $pay, $born, $ok, $note) = $t->get_record($i, qw(NAME AGE PAY BORN OK NOTE));
  $name =~ s/\s+$//;
  print join('|', $name, defined $age ? int($age) : '', defined $pay ? sprintf('%.2f', $pay) : '',
             defined $born ? $born : '', $ok ? 'T' : 'F', defined $note ? $note : '', $del ? 1 : 0), "\n";
}
PL
cat > "$work/write_dbf.py" <<'PY'
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'name C(20); age N(3,0); pay N(10,2); born D; ok L; note M', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('ANN SMITH', 34, 1234.5, datetime.date(1990,5,17), True, 'first memo'))
t.append(('BOB', 7, -12.25, None, False, ''))
t.append(('CY', 101, 0, datetime.date(2024,2,29), False, 'z'*700 + ' end'))
dbf.delete(t[1])
t.close()
PY
cat > "$work/write_xbase.pl" <<'PL'
use XBase;
my $t = XBase->create("name" => $ARGV[0], "field_names" => [qw(NAME AGE PAY BORN OK NOTE)],
  "field_types" => [qw(C N N D L M)], "field_lengths" => [20, 3, 10, 8, 1, 10],
  "field_decimals" => [0, 0, 2, 0, 0, 0]) or die XBase->errstr;
$t->set_record(0, 'ANN SMITH', 34, 1234.5, '19900517', 1, 'first memo');
$t->set_record(1, 'BOB', 7, -12.25, undef, 0, undef);
$t->set_record(2, 'CY', 101, 0, '20240229', 0, ('z' x 700) . ' end');
$t->delete_record(1);
$t->close;
PL

long_memo="$(printf 'z%.0s' $(seq 700)) end"
expected="ANN SMITH|34|1234.50|19900517|T|first memo|0
BOB|7|-12.25||F||1
CY|101|0.00|20240229|F|$long_memo|0"
changed="ADDED|7|||F|added memo|0
ANN SMITH|99|1234.50|19900517|T|changed|0
BOB|7|-12.25||F||1
CY|101|0.00|20240229|F|$long_memo|0"

readers() {  # label file expected
  check "$1 by dbfread" "$3" "$(cd "$work" && $py read_dbfread.py "$2" | sort)"
  check "$1 by python-dbf" "$3" "$(cd "$work" && $py read_dbf.py "$2" | sort)"
  check "$1 by Perl XBase" "$3" "$(cd "$work" && perl read_xbase.pl "$2" | sort)"
}

# Ours, read by theirs.
"$tool" write "$work"
readers "data and memo we wrote" PEOPLE.DBF "$expected"
check "SDF we wrote" "$(printf 'ANN SMITH            34   1234.5019900517T\r\nBOB                   7    -12.25        F\r\nCY                  101      0.0020240229F\r\n\032' | od -c)" "$(od -c < "$work/PEOPLE.TXT")"
check "structure file we wrote" "NAME C 20 0
AGE N 3 0
PAY N 10 2
BORN D 8 0
OK L 1 0
NOTE M 10 0" "$(cd "$work" && $py -c "
import dbfread
for r in dbfread.DBF('PEOPLE_S.DBF'): print(r['FIELD_NAME'], r['FIELD_TYPE'], r['FIELD_LEN'], r['FIELD_DEC'])")"
check "structure file by Perl XBase" "NAME C 20 0" "$(cd "$work" && perl -MXBase -e '
my $t = new XBase "PEOPLE_S.DBF" or die; my @r = $t->get_record(0); shift @r; $r[0] =~ s/\s+$//; print join(" ", @r), "\n";')"
check "long character field by dbfread" "300 aab 5" "$(cd "$work" && $py -c "
import dbfread
for r in dbfread.DBF('WIDE.DBF'): print(len(r['BIG']), r['BIG'][-3:], r['N'])")"
check "long character field by Perl XBase" "300 aab 5" "$(cd "$work" && perl -MXBase -e '
my $t = new XBase "WIDE.DBF" or die; my @r = $t->get_record(0); print length($r[1]), " ", substr($r[1], -3), " $r[2]\n";')"

# Theirs, read and changed by ours, read again by all.
(cd "$work" && $py write_dbf.py PYW.DBF)
check "python-dbf's file read by us" "$expected" "$("$tool" dump "$work" PYW | sort)"
"$tool" change "$work" PYW
readers "python-dbf's file changed by us" PYW.DBF "$changed"
(cd "$work" && perl write_xbase.pl PLW)
check "Perl XBase's file read by us" "$expected" "$("$tool" dump "$work" plw | sort)"
"$tool" change "$work" PLW
readers "Perl XBase's file changed by us" PLW.dbf "$changed"

finish "engine files interop"
