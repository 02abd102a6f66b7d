#!/usr/bin/env bash
# The shipped files made by qzrix_demo (CUSTOMER with memo and index, DTDIR.QZR) as independent readers
# see them: python3-dbfread for the data and memo, Perl XBase for the index order and a lookup.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"

"$build/qzrix_demo" "$work"

check "records, deleted, fields, memos" "270 30 ID,NAME,CITY,AGE,BALANCE,JOINED,ACTIVE,NOTES yes" "$($py - "$work" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1] + '/CUSTOMER.DBF', encoding='cp437', char_decode_errors='strict')
memos = [r['NOTES'] for r in t.records if r['NOTES']]
print(len(t.records), len(t.deleted), ','.join(t.field_names),
      'yes' if memos and all(m.startswith('Customer number ') for m in memos) else 'no')
PY
)"
check "DTDIR.QZR" "0 TXT1:C23 DT:C8 TXT2:C48" "$($py - "$work" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1] + '/DTDIR.QZR')
print(len(t.records), ' '.join('%s:%s%d' % (f.name, f.type, f.length) for f in t.fields))
PY
)"
check "index order (live records) and lookup" "270 sorted MARY" "$(cd "$work" && perl -MXBase -e '
  my $t = XBase->new("CUSTOMER.DBF") or die XBase->errstr;
  my $c = $t->prepare_select_with_index("CUSTNAME.NTX", "NAME") or die $t->errstr;
  my @names; while (my @r = $c->fetch) { push @names, $r[0] }
  my $sorted = join("\n", @names) eq join("\n", sort @names) ? "sorted" : "unsorted";
  $c->find_eq("MARY"); my ($first) = $c->fetch;
  print scalar(@names), " $sorted ", substr($first, 0, 4);')"

# --if-missing keeps what is there and makes what is not.
touch -d '2001-01-01 00:00' "$work/CUSTOMER.DBF"
before="$(stat -c %Y "$work/CUSTOMER.DBF")"
rm "$work/DTDIR.QZR"
"$build/qzrix_demo" --if-missing "$work"
check "kept when present" "$before yes" "$(stat -c %Y "$work/CUSTOMER.DBF") $([ -f "$work/DTDIR.QZR" ] && echo yes || echo no)"

finish "demo files"
