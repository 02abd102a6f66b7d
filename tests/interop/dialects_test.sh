#!/usr/bin/env bash
# Other writers' kinds of data file, made by the libraries that write them, shown and changed by the
# shell (its script mode), then read back by the library that made them and by dbfread.
#   - dBASE IV memos (Perl XBase: version 0x0B gives the byte 0x8B, version 4 the byte 0x84): read,
#     replaced in place and moved when they grow, appended.
# Arguments: the qzrix binary and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"

shell() { (cd "$work" && "$qzrix" "$@" </dev/null 2>&1); }

# --- dBASE IV memos, under both bytes Perl XBase writes.
perl -MXBase -e '
for my $v ([0x0B, "d4"], [4, "p4"]) {
  my $t = XBase->create("name" => "'"$work"'/$v->[1]", "version" => $v->[0], "field_names" => [qw(NAME NOTE AMT)],
    "field_types" => [qw(C M N)], "field_lengths" => [10, 10, 8], "field_decimals" => [0, 0, 2]) or die XBase->errstr;
  $t->set_record(0, "ANN", "a memo of thirty bytes.......", 1.5);
  $t->set_record(1, "BOB", "x" x 1700, 2);
  $t->close;
}'
check "the version bytes" "8b 84" "$(od -An -tx1 -N1 "$work/d4.dbf" | tr -d ' ') $(od -An -tx1 -N1 "$work/p4.dbf" | tr -d ' ')"
for f in d4 p4; do
  check "$f: shown as Perl XBase wrote it" "a memo of thirty bytes.......
        29
      1700" "$(shell -c "USE $f" -c '? NOTE' -c '? LEN(NOTE)' -c 'GO 2' -c '? LEN(NOTE)')"
  check "$f: changed" "" "$(shell -c 'SET KEEPCASE ON' -c "USE $f" -c "REPLACE NOTE WITH REPLICATE('y', 1000)" \
    -c 'GO 2' -c "REPLACE NOTE WITH 'now short'" -c 'APPEND BLANK' -c "REPLACE NAME WITH 'CY'" \
    -c "REPLACE NOTE WITH 'a third memo'" -c "REPLACE AMT WITH 3.25")"
  changed="ANN|1000|yyyyyyyyyyyy|1.5
BOB|9|now short|2
CY|12|a third memo|3.25"
  check "$f: read back by Perl XBase" "$changed" "$(perl -MXBase -e '
    my $t = new XBase "'"$work/$f"'.dbf" or die XBase->errstr;
    for my $i (0 .. $t->last_record) { my ($d, $n, $m, $a) = $t->get_record($i, "NAME", "NOTE", "AMT");
      $n =~ s/\s+$//; print "$n|", length($m), "|", substr($m, 0, 12), "|", $a + 0, "\n"; }')"
  # dbfread takes the length as the text's own and reads 8 bytes past it: the zeros left there.
  check "$f: read back by dbfread" "$changed" "$($py -c "
import dbfread
for r in dbfread.DBF('$work/$f.dbf'):
    assert r['NOTE'].endswith('\0' * 8)
    m = r['NOTE'].rstrip('\0')
    print('%s|%d|%s|%g' % (r['NAME'], len(m), m[:12], r['AMT']))")"
done

finish "dialects interop"
