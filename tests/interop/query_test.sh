#!/usr/bin/env bash
# Questions asked at the shell's prompt against another program's reading of the same file: python3-dbf
# writes a file of a few thousand random records (some marked deleted), and what COUNT and SUM say on
# row 24, under conditions the engine tests on the records' bytes and ones it evaluates, in record and
# in index order, with SET DELETED and SET FILTER, and the records COPY TO writes under a filter, are
# what python3-dbfread's reading of that file gives.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/commands_tool"

cat > "$work/write.py" <<'PY'
import sys, random, dbf
rng = random.Random(int(sys.argv[2]))
t = dbf.Table(sys.argv[1], 'name C(12); city C(8); age N(3,0); balance N(10,2); active L', dbf_type='db3',
              codepage='cp437')
t.open(dbf.READ_WRITE)
cities = ['ROME', 'OSLO', 'LIMA', 'KYIV', 'BERN']
for i in range(3000):
    name = ''.join(rng.choice('ABCDEFGHIJKLMNOPRSTU') for _ in range(rng.randint(3, 11)))
    t.append((name, rng.choice(cities), rng.randint(18, 90), rng.randint(0, 99999999) / 100, rng.random() < 0.3))
for i, r in enumerate(t):
    if i % 7 == 3: dbf.delete(r)
t.close()
PY

# The answer of one question, as the shell words it: COUNT's "n records", SUM's "n records summed:"
# and the totals (the balance to the cent, summed exactly).
cat > "$work/answer.py" <<'PY'
import sys, dbfread
from decimal import Decimal
kind, deleted_off, cond = sys.argv[2], sys.argv[3] == 'all', sys.argv[4]
t = dbfread.DBF(sys.argv[1], encoding='cp437')
rows = list(t.records) + (list(t.deleted) if deleted_off else [])
tests = {
    'two': lambda r: r['AGE'] > 40 and r['CITY'] == 'ROME',
    'oslo': lambda r: r['CITY'] == 'OSLO',
    'an': lambda r: 'AN' in r['NAME'],
    'young': lambda r: r['AGE'] < 30,
    'all': lambda r: True,
    'active': lambda r: r['ACTIVE'] is True,
    'idle': lambda r: r['ACTIVE'] is not True and r['AGE'] > 40,
}
chosen = [r for r in rows if tests[cond](r)]
n = len(chosen)
words = '%d record%s' % (n, '' if n == 1 else 's')
if kind == 'count':
    print(words)
else:
    bal = sum((Decimal('%.2f' % r['BALANCE']) for r in chosen), Decimal('0.00'))
    age = sum(int(r['AGE']) for r in chosen)
    print('%s summed: %s  %d' % (words, bal, age))
PY
cat > "$work/names.py" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp437')
for r in sorted(list(t.records) + list(t.deleted), key=lambda r: r['NAME']):
    if r['AGE'] < 30: print(r['NAME'])
PY

seed=${QZ_TEST_SEED:-$RANDOM}
echo "seed $seed (QZ_TEST_SEED=$seed replays it)"
(cd "$work" && $py write.py RANDOM.DBF "$seed")
said() {  # the message row after the lines typed
  "$tool" "$work" shell "$@" | sed -n 's/^message:  //p'  # the row's column 0 is blank
}
expect() {  # label kind deleted cond lines...
  local label=$1 kind=$2 deleted=$3 cond=$4
  shift 4
  check "$label" "$(cd "$work" && $py answer.py RANDOM.DBF "$kind" "$deleted" "$cond")" "$(said "$@")"
}

run_shell "USE RANDOM EXCL" "INDEX ON NAME TO RNAME"
expect "COUNT, two fields tested in place" count all two "USE RANDOM" "COUNT FOR AGE > 40 .AND. CITY = 'ROME'"
expect "COUNT in index order" count all two "USE RANDOM INDEX RNAME" "COUNT FOR AGE > 40 .AND. CITY = 'ROME'"
expect "COUNT under SET DELETED ON" count live two "SET DELETED ON" "USE RANDOM" "COUNT FOR AGE > 40 .AND. CITY = 'ROME'"
expect "COUNT, a condition evaluated" count all an "USE RANDOM" "COUNT FOR 'AN' \$ NAME"
expect "COUNT of every record" count all all "USE RANDOM" "COUNT"
expect "COUNT of a logical field" count all active "USE RANDOM" "COUNT FOR ACTIVE"
expect "COUNT of .NOT. a logical field and a number" count live idle "SET DELETED ON" "USE RANDOM" \
  "COUNT FOR .NOT. ACTIVE .AND. AGE > 40"
expect "SUM of fields tested in place" sum all oslo "USE RANDOM" "SUM BALANCE, AGE FOR CITY = 'OSLO'"
expect "SUM of every live record" sum live all "SET DELETED ON" "USE RANDOM" "SUM BALANCE, AGE"
expect "SUM, values evaluated" sum all an "USE RANDOM" "SUM BALANCE + 0, AGE * 1 FOR 'AN' \$ NAME"
expect "SUM in index order" sum all oslo "USE RANDOM INDEX RNAME" "SUM BALANCE, AGE FOR CITY = 'OSLO'"
expect "COUNT under a filter" count live two "SET DELETED ON" "USE RANDOM" "SET FILTER TO CITY = 'ROME'" "COUNT FOR AGE > 40"
expect "SUM under a filter evaluated" sum all an "USE RANDOM INDEX RNAME" "SET FILTER TO 'AN' \$ NAME" "SUM BALANCE, AGE"

run_shell "USE RANDOM INDEX RNAME" "SET FILTER TO AGE < 30" "COPY TO YOUNG SDF"
check "COPY TO under a filter" "$(cd "$work" && $py names.py RANDOM.DBF)" \
  "$(tr -d '\r\032' < "$work/YOUNG.TXT" | cut -c1-12 | sed 's/ *$//')"

finish "query interop"
