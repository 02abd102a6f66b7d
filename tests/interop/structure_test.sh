#!/usr/bin/env bash
# Files a structure change leaves, read by independent readers: MODI STRU typed at the shell's prompt
# on the headless console (commands_tool) widens NAME, turns AGE into text, removes BORN and adds
# CITY, on a file with memos, a deleted record and a NAME index named at opening. python3-dbfread and
# Perl XBase then see the new structure and every value, memo texts and the deletion mark included,
# and Perl XBase walks the rebuilt index in key order to the right records.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/commands_tool"

cat > "$work/read_dbfread.py" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')
print(' '.join('%s %s %d %d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
def fmt(r, deleted):
    return '|'.join([(r.get('NAME') or '').rstrip(), (r.get('AGE') or '').rstrip(), r.get('NOTE') or '',
                     (r.get('CITY') or '').rstrip(), '1' if deleted else '0'])
for r in t.records: print(fmt(r, False))
for r in t.deleted: print(fmt(r, True))
PY
cat > "$work/read_xbase.pl" <<'PL'
use XBase;
my $t = new XBase $ARGV[0] or die XBase->errstr;
my @n = $t->field_names; my @ty = $t->field_types; my @l = $t->field_lengths; my @d = $t->field_decimals;
print join(' ', map { "$n[$_] $ty[$_] $l[$_] $d[$_]" } 0 .. $t->last_field), "\n";
for my $i (0 .. $t->last_record) {
  my ($del, $name, $age, $note, $city) = $t->get_record($i, qw(NAME AGE NOTE CITY));
  s/\s+$// for ($name, $age, $city);
  print join('|', $name, $age, defined $note ? $note : '', $city, $del ? 1 : 0), "\n";
}
PL
cat > "$work/walk_ntx.pl" <<'PL'
use XBase; use XBase::Index;
my ($dbf, $ntx) = @ARGV;
my $t = new XBase $dbf or die XBase->errstr;
my $idx = XBase::Index->new($ntx, type => 'C') or die "$ntx: " . XBase::Index->errstr;
print "key size $idx->{key_length}\n";
$idx->prepare_select or die "$ntx: " . $idx->errstr;
while (my ($key, $recno) = $idx->fetch) {
  my ($del, $v) = $t->get_record($recno - 1, 'NAME');
  die "$ntx: entry for record $recno past the file\n" unless defined $del;
  $v =~ s/\s+$//; $key =~ s/\s+$//;
  die "$ntx: key '$key' but record $recno holds '$v'\n" unless $key eq $v;
  print "$recno $v\n";
}
PL


memo="$(printf 'z%.0s' $(seq 1100)) end"
"$tool" "$work" people
run_shell "USE PEOPLE" "INDEX ON NAME TO BYNAME"

# The editing screen's keys: E on NAME (length 25), Down, E on AGE (type C), Down, Ctrl-Y on BORN,
# Down to NOTE, Down past the last field: CITY C 8; then Ctrl-W (Ctrl-End) saves.
down=$'\x18'; ctrl_y=$'\x19'; save=$'\x17'
keys="E"$'\r\r'"25"$'\r\r'"${down}E"$'\r'"C"$'\r\r\r'"${down}${ctrl_y}${down}${down}CITY"$'\r'"C"$'\r'"8"$'\r\r'"${save}"
run_shell "SET DELETED ON" "USE PEOPLE INDEX BYNAME" "MODI STRU" "$keys"

structure="NAME C 25 0 AGE C 3 0 NOTE M 10 0 CITY C 8 0"
records="ANN SMITH|34|first memo||0
BOB|7|||1
CY|101|$memo||0
DORA|40|dora's memo||0"
out="$(cd "$work" && $py read_dbfread.py PEOPLE.DBF)"
check "the new structure by dbfread" "$structure" "$(head -1 <<<"$out")"
check "every record by dbfread" "$records" "$(tail -n +2 <<<"$out" | sort)"
out="$(cd "$work" && perl read_xbase.pl PEOPLE.DBF)"
check "the new structure by Perl XBase" "$structure" "$(head -1 <<<"$out")"
check "every record by Perl XBase" "$records" "$(tail -n +2 <<<"$out" | sort)"
check "the rebuilt index walked by Perl XBase" "key size 25
2 ANN SMITH
3 BOB
4 CY
1 DORA" "$(cd "$work" && perl walk_ntx.pl PEOPLE.DBF BYNAME.NTX 2>&1)"
check "nothing left beside the files" "BYNAME.NTX
PEOPLE.DBF
PEOPLE.DBT" "$(cd "$work" && ls | grep -v -E '\.(py|pl)$')"

finish "structure interop"
