#!/usr/bin/env bash
# Other writers' kinds of data file, made by the libraries that write them, shown and changed by the
# shell (its script mode), then read back by the library that made them and by dbfread.
#   - dBASE IV memos (Perl XBase: version 0x0B gives the byte 0x8B, version 4 the byte 0x84): read,
#     replaced in place and moved when they grow, appended.
#   - Visual FoxPro files (python3-dbf): the binary field types, the .FPT memos, null flags and the
#     backlink area, shown, changed and read back; a structural index's flag and a varchar field
#     open the file read-only, every change refused at once on row 24.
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

# --- Visual FoxPro, as python3-dbf writes it (nullable fields first: python3-dbf numbers the null
# bits by the field's place, the format by the nullable fields' order, and these agree there).
$py -c "
import dbf, datetime
t = dbf.Table('$work/vfp.dbf', 'OPT N(5,1) NULL; NAME C(10); AGE I; PRICE Y; WHEN T; RATE B; NOTE M',
              dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append((1.5, 'Ann', 42, 12.5, datetime.datetime(2024, 2, 29, 13, 4, 5), 3.25, 'first memo'))
t.append((dbf.Null, 'Bob', -7, 1234.5678, None, -0.5, 'second'))
t.close()"
backlink() { od -An -tx1 -j "$(( $(od -An -tu2 -j8 -N2 "$work/vfp.dbf") - 263 ))" -N263 "$work/vfp.dbf" | md5sum; }
before=$(backlink)
shown() { shell -c 'USE vfp' -c "GO $1" -c '? NAME' -c '? AGE' -c '? PRICE' -c '? WHEN' -c '? RATE' -c '? NOTE' \
  -c '? ISNULL(OPT)' -c '? EMPTY(WHEN)'; }
check "vfp: shown as python3-dbf wrote it" "Ann       
         42
              12.5000
02/29/24 13:04:05
              3.2500
first memo
.F.
.F.
Bob       
         -7
            1234.5678
  /  /     :  :  
             -0.5000
second
.T.
.T." "$(shown 1; shown 2)"
check "vfp: DISP STRU" " OPT              N          5       1
 NAME             C         10       0
 AGE              I          4       0
 PRICE            Y          8       0
 WHEN             T          8       0
 RATE             B          8       0
 NOTE             M          4       0

 Total length -             47" "$(shell -c 'USE vfp' -c 'DISP STRU' | sed -n '3,11p')"
check "vfp: changed" "" "$(shell -c 'SET KEEPCASE ON' -c 'USE vfp' -c 'GO 2' -c 'REPLACE OPT WITH 2.5' \
  -c "REPLACE NOTE WITH 'second, now longer than its block was'" -c 'APPEND BLANK' -c "REPLACE NAME WITH 'Cy'" \
  -c 'REPLACE AGE WITH 99' -c 'REPLACE PRICE WITH 3.14159' -c "REPLACE NOTE WITH 'third'" -c 'REPLACE RATE WITH 1/4' \
  -c 'REPLACE WHEN WITH CTOD("01/02/2025")')"
changed="1.5|Ann|42|12.5000|2024-02-29 13:04:05|3.25|first memo
2.5|Bob|-7|1234.5678|None|-0.5|second, now longer than its block was
None|Cy|99|3.1416|2025-01-02 00:00:00|0.25|third"
check "vfp: read back by python3-dbf" "$changed" "$($py -c "
import dbf
t = dbf.Table('$work/vfp.dbf'); t.open()
for r in t: print('|'.join(str(v).strip() for v in r))")"
check "vfp: read back by dbfread" "$changed" "$($py -c "
import dbfread
for r in dbfread.DBF('$work/vfp.dbf'):
    r.pop('_NULLFLAGS')
    print('|'.join(str(v).strip() for v in r.values()))" | sed 's/|12.5|/|12.5000|/')"
check "vfp: the backlink area kept byte for byte" "$before" "$(backlink)"

# --- The screens and the structure rebuild on it, then copies: the dialect, the null flags, the
# memos and the code page kept.
keys="$build/interop/browse_tool"
"$keys" "$work" 'USE vfp EXCLUSIVE<Enter>' 'MODI STRU<Enter>' '<Down>' 'E' '<Enter>' '<Enter>' '14<Enter>' '<Enter>' \
  '<CtrlW>' 'EDIT<Enter>' '<Down>' '<Down>' '55<Enter>' '<PgDn>' '<Esc>' '<Esc>' 'GO TOP<Enter>' 'BROWSE<Enter>' '<Right>' 'E' 'Di<Enter>' \
  '<Esc>' 'COPY TO cp FIELDS NAME, NOTE, OPT<Enter>' 'QUIT<Enter>' >/dev/null
check "vfp: rebuilt, edited and browsed: read back by python3-dbf" "0x30 cp1252 ['opt N(5,1) null', 'name C(14)', 'age I', 'price Y', 'when T', 'rate B', 'note M']
1.5|Din|55|12.5000|2024-02-29 13:04:05|3.25|first memo
2.5|Bob|-7|1234.5678|None|-0.5|second, now longer than its block was
None|Cy|99|3.1416|2025-01-02 00:00:00|0.25|third
0x30 cp1252 ['name C(14)', 'note M', 'opt N(5,1) null']
Din|first memo|1.5
Bob|second, now longer than its block was|2.5
Cy|third|None" "$($py -c "
import dbf
for n in ('vfp.dbf', 'CP.DBF'):
    t = dbf.Table('$work/' + n); t.open()
    print(hex(open('$work/' + n, 'rb').read(1)[0]), t.codepage.name, t.structure())
    for r in t: print('|'.join(str(v).strip() for v in r))")"
check "vfp: the copy read back by dbfread" "Din|first memo|1.5|b'\x00'
Bob|second, now longer than its block was|2.5|b'\x00'
Cy|third|None|b'\x00'" "$($py -c "
import dbfread
for r in dbfread.DBF('$work/CP.DBF'): print('|'.join(str(v) for v in r.values()))")"
$py -c "
import dbf
t = dbf.Table('$work/nul.dbf', 'A N(3,0) NULL; B C(3) NULL', dbf_type='vfp'); t.open(dbf.READ_WRITE)
t.append((1, dbf.Null)); t.append((dbf.Null, 'y')); t.close()"
shell -c 'USE nul' -c 'COPY TO nulcopy' -c 'COPY TO nulb FIELDS B' >/dev/null
check "vfp: copies keep each null" "[1, <null>] [<null>, 'y  ']
[<null>] ['y  ']" "$($py -c "
import dbf
for n in ('NULCOPY.DBF', 'NULB.DBF'):
    t = dbf.Table('$work/' + n); t.open(); print(*[list(r) for r in t])")"
check "d4: a copy and a rebuild keep its version byte and memo layout" "84 84
ANN|1000|yyyyyyyyyyyy|1.5|
ANN|1000|yyyyyyyyyyyy|1.5|" "$("$keys" "$work" 'USE p4 EXCLUSIVE<Enter>' 'COPY TO p4copy<Enter>' 'MODI STRU<Enter>' '<Down>' '<Down>' '<Down>' \
  'CITY<Enter>C<Enter>8<Enter><Enter>' '<CtrlW>' 'QUIT<Enter>' >/dev/null
  echo "$(od -An -tx1 -N1 "$work/p4.dbf" | tr -d ' ') $(od -An -tx1 -N1 "$work/P4COPY.DBF" | tr -d ' ')"
  perl -MXBase -e 'for my $f ("'"$work/p4.dbf"'", "'"$work/P4COPY.DBF"'") { my $t = new XBase $f or die XBase->errstr;
    my ($d, $n, $m, $a, $c) = $t->get_record(0, "NAME", "NOTE", "AMT", "CITY"); $n =~ s/\s+$//;
    print "$n|", length($m), "|", substr($m, 0, 12), "|", $a + 0, "|", ($c // ""), "\n"; }' | sed 's/ *$//')"

# --- A structure file of the source's kind, and a file created from it of that kind again.
shell -c 'SET KEEPCASE ON' -c 'USE vfp' -c 'COPY TO vst STRU EXTE' -c 'CREATE vnew FROM vst' -c 'APPEND BLANK' \
  -c "REPLACE NOTE WITH 'a memo'" -c 'REPLACE AGE WITH 3' -c 'USE p4' -c 'COPY TO pst STRU EXTE' -c 'CREATE pnew FROM pst' \
  -c 'APPEND BLANK' -c "REPLACE NOTE WITH 'its memo'" >/dev/null
check "structure files: of the source's kind, nulls told" "0x30 cp1252 ['field_name C(10)', 'field_type C(1)', 'field_len N(3,0)', 'field_dec N(3,0)', 'field_null L']
OPT|N|5|1|True NAME|C|14|0|False AGE|I|4|0|False PRICE|Y|8|0|False WHEN|T|8|0|False RATE|B|8|0|False NOTE|M|4|0|False
0x30 cp1252 ['opt N(5,1) null', 'name C(14)', 'age I', 'price Y', 'when T', 'rate B', 'note M']
None||3|0.0000|None|0.0|a memo" "$($py -c "
import dbf
for n in ('VST.DBF', 'VNEW.DBF'):
    t = dbf.Table('$work/' + n); t.open()
    print(hex(open('$work/' + n, 'rb').read(1)[0]), t.codepage.name, t.structure())
    print(*['|'.join(str(v).strip() for v in r) for r in t])")"
check "structure files: dBASE IV memos again" "84 84
|its memo|" "$(echo "$(od -An -tx1 -N1 "$work/PST.DBF" | tr -d ' ') $(od -An -tx1 -N1 "$work/PNEW.DBF" | tr -d ' ')"
  perl -MXBase -e 'my $t = new XBase "'"$work/PNEW.DBF"'" or die XBase->errstr; my ($d, $n, $m) = $t->get_record(0, "NAME", "NOTE");
    $n =~ s/\s+$//; print "$n|$m|\n";')"

# --- Indexes on the binary types: in the order of their values (doubles a hundredth apart, times a
# second apart on one day, negative integers).
$py -c "
import dbf, datetime
t = dbf.Table('$work/ix.dbf', 'NAME C(2); AGE I; RATE B; WHEN T', dbf_type='vfp'); t.open(dbf.READ_WRITE)
for n, a, r, s in (('a', 5, 1.24, 2), ('b', -3, 1.21, 0), ('c', 40, 1.22, 1), ('d', -30, -1.5, 3)):
    t.append((n, a, r, datetime.datetime(2024, 1, 1, 12, 0, s)))
t.close()"
check "indexes on I, B and T" "d b a c
d b c a
b c a d" "$(shell -c 'USE ix EXCLUSIVE' -c 'INDEX ON AGE TO ixa' -c 'LIST NAME OFF' -c 'INDEX ON RATE TO ixr' -c 'LIST NAME OFF' \
  -c 'INDEX ON WHEN TO ixw' -c 'LIST NAME OFF' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//' | fold -w 8 | sed 's/ $//')"

# --- FoxPro 2 (0xF5): .FPT memos under 10-digit pointers.
$py -c "
import dbf
t = dbf.Table('$work/fp.dbf', 'NAME C(8); NOTE M; AMT N(8,2)', dbf_type='fp'); t.open(dbf.READ_WRITE)
t.append(('ann', 'a fox memo', 1.5)); t.append(('bob', 'x' * 700, 2)); t.close()"
check "fp: shown" "a fox memo
       700" "$(shell -c 'USE fp' -c '? NOTE' -c 'GO 2' -c '? LEN(NOTE)')"
shell -c 'SET KEEPCASE ON' -c 'USE fp' -c 'GO 2' -c "REPLACE NOTE WITH 'now short'" -c 'APPEND BLANK' \
  -c "REPLACE NAME WITH 'cy'" -c "REPLACE NOTE WITH 'third'" -c 'COPY TO fpcopy' >/dev/null
check "fp: changed and copied, read back by python3-dbf and dbfread" "0xf5 ann|a fox memo|1.5 bob|now short|2.0 cy|third|None
ann|a fox memo|1.5 bob|now short|2.0 cy|third|None
0xf5 ann|a fox memo|1.5 bob|now short|2.0 cy|third|None
ann|a fox memo|1.5 bob|now short|2.0 cy|third|None" "$($py -c "
import dbf, dbfread
for n in ('fp.dbf', 'FPCOPY.DBF'):
    t = dbf.Table('$work/' + n); t.open()
    print(hex(open('$work/' + n, 'rb').read(1)[0]), *['|'.join(str(v).strip() for v in r) for r in t])
    print(*['|'.join(str(v) for v in r.values()) for r in dbfread.DBF('$work/' + n)])")"

# --- A memo of binary data: shown by its size, never written over.
$py -c "
import dbf
t = dbf.Table('$work/g.dbf', 'NAME C(8); PIC G; NOTE M', dbf_type='vfp'); t.open(dbf.READ_WRITE)
t.append(('ann', b'\x00\x01binary', 'text')); t.close()"
before=$(md5sum < "$work/g.fpt")
check "binary memo: shown as its size, a change refused on row 24" "<binary 8 bytes>
text
Memo field PIC holds binary data...Not changed" "$(shell -c 'USE g' -c '? PIC' -c '? NOTE' -c "REPLACE PIC WITH 'x'")"
check "binary memo: the memo file untouched" "$before" "$(md5sum < "$work/g.fpt")"

# --- Files this shell only reads: a structural index's flag, a varchar field. Refused at once.
cp "$work/vfp.dbf" "$work/cdx.dbf"; cp "$work/vfp.fpt" "$work/cdx.fpt"
printf '\x01' | dd of="$work/cdx.dbf" bs=1 seek=28 conv=notrunc status=none
check "structural index: read-only, each change refused on row 24" "Index cdx.cdx is kept by another program...Opened read-only
File cdx.dbf is read-only here...Replace not done
File cdx.dbf is read-only here...Append not done
File cdx.dbf is read-only here...Delete not done
File cdx.dbf is read-only here...Pack not done
         55" "$(shell -c 'USE cdx' -c 'REPLACE AGE WITH 1' -c 'APPEND BLANK' -c 'DELETE' -c 'PACK' -c '? AGE')"
# EDIT and MODI STRU refused at once; BROWSE shows the records and refuses the first change.
for screen in 'EDIT<Enter>' 'MODI STRU<Enter>' 'BROWSE<Enter>E' 'BROWSE<Enter><CtrlU>'; do
  check "structural index: $screen refused on row 24" "24| File cdx.dbf is read-only here...Changes not possible" \
    "$("$keys" "$work" 'USE cdx<Enter>' "$screen" '<Show>' '<Esc>' 'QUIT<Enter>' | grep '^24|')"
done
check "structural index: the risk taken knowingly" "          1" \
  "$(cd "$work" && QZRIX_IGNORE_STRUCTURAL_INDEX=1 "$qzrix" -c 'USE cdx' -c 'REPLACE AGE WITH 1' -c '? AGE' </dev/null 2>&1)"
cp "$work/vfp.dbf" "$work/var.dbf"; cp "$work/vfp.fpt" "$work/var.fpt"
printf 'V' | dd of="$work/var.dbf" bs=1 seek=$((32 + 32 + 11)) conv=notrunc status=none
check "varchar: read-only, naming the field" "File var.dbf holds a field not kept here...Opened read-only
File var.dbf is read-only here...Replace not done" "$(shell -c 'USE var' -c 'REPLACE AGE WITH 1')"

finish "dialects interop"
