#!/usr/bin/env bash
# Files of other code pages, made by independent writers and read back by python3-dbfread: a code
# page 850 file with a memo from python3-dbf, a cp1252 file from GDAL's ogr2ogr (language driver 0x57).
# The shell runs on the headless console (browse_tool types UTF-8 as a terminal sends it and prints the
# screen as it looks): every byte of each code page shows as Python's codecs read it; LIST, ?, EDIT and
# BROWSE show the text as dbfread reads it, and leave every byte of the files as it was; what is typed
# at the prompt (REPLACE), in the record editor, in the memo editor and in a browse cell is stored as
# dbfread then reads it; a character the code page lacks is refused with a message.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/browse_tool"
rows() {  # screen n printed by <Show>, its rows from..to
  awk -v n="$1" '/^-- screen /{k++} k==n' | sed -n "s/^\($(seq -f '%02g' -s '\|' "$2" "$3")\)|//p"
}
records() {  # every record of the files, as dbfread reads them with the code page each names
  (cd "$work" && $py -c "
import dbfread
for name in ('NORD.dbf', 'GASSE.dbf'):
    t = dbfread.DBF(name)
    print(name, t.encoding)
    for r in t: print('|'.join(str(v).rstrip() for v in r.values()))")
}

# --- Every byte of each code page, shown by ? as Python's codecs read it ----------------------------
for cp in 437 850 852 865 866 1250 1251 1252; do
  (cd "$work" && $py -c "
import dbf
t = dbf.Table('T$cp', 'HI C(64); LO C(64)', codepage='cp$cp', dbf_type='db3')
t.open(dbf.READ_WRITE); t.append(('x', 'y')); t.close()
b = bytearray(open('T$cp.dbf', 'rb').read())
start = b[8] | b[9] << 8
b[start + 1:start + 129] = bytes(range(0x80, 0x100))
open('T$cp.dbf', 'wb').write(b)")
  want=$($py -c "
s = bytes(range(0x80, 0x100)).decode('cp$cp', errors='replace')
print(s[:80].rstrip(' ')); print(s[80:].rstrip(' '))")
  got=$("$tool" "$work" "USE T$cp<Enter>" "? HI + LO<Enter><Show>" | rows 1 2 3)
  check "code page $cp: bytes 0x80-0xFF as Python's cp$cp codec reads them" "$want" "$got"
done

# --- The files of the independent writers ------------------------------------------------------------
(cd "$work" && $py -c "
import dbf
t = dbf.Table('NORD', 'NAME C(20); NOTE M; CITY C(12)', codepage='cp850', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Søren Ørsted', 'Bjørn på Ærø', 'Århus'))
t.append(('Åse Bø', '', 'Tromsø'))
t.close()")
printf 'name,city\nCafé Müller,Köln\nBäckerei Groß,Düsseldorf\n' >"$work/g.csv"
printf 'String(20),String(12)\n' >"$work/g.csvt"
(cd "$work" && ogr2ogr -f "ESRI Shapefile" GASSE.dbf g.csv && rm g.csv g.csvt)
check "the language-driver bytes the writers put" "02 57" \
  "$(xxd -s 29 -l 1 -p "$work/NORD.dbf") $(xxd -s 29 -l 1 -p "$work/GASSE.dbf")"
before=$(records)
check "the files as dbfread reads them" "NORD.dbf cp850
Søren Ørsted|Bjørn på Ærø|Århus
Åse Bø||Tromsø
GASSE.dbf cp1252
Café Müller|Köln
Bäckerei Groß|Düsseldorf" "$before"

# Looking changes nothing: LIST, ?, the record editor and the browse, each left without a change.
sums=$(cd "$work" && md5sum NORD.dbf NORD.dbt GASSE.dbf)
out=$("$tool" "$work" "USE NORD<Enter>" "LIST NAME + CITY<Enter><Show>" "GO TOP<Enter>" "? NOTE<Enter><Show>" \
  "EDIT<Enter><Show>" "<Esc><Esc>" "USE GASSE<Enter>" "BROW<Enter><Show>" "<Esc>QUIT<Enter>")
check "LIST shows the 850 file" "      1  Søren Ørsted        Århus
      2  Åse Bø              Tromsø" "$(echo "$out" | rows 1 2 3)"
check "? shows its memo" "Bjørn på Ærø" "$(echo "$out" | rows 2 2 2)"
check "the record editor shows its fields" " NAME        Søren Ørsted
 NOTE        Memo
 CITY        Århus" "$(echo "$out" | rows 3 3 5)"
check "the browse shows the 1252 file" " Café Müller          Köln
 Bäckerei Groß        Düsseldorf" "$(echo "$out" | rows 4 9 10)"
check "no byte of the files changed" "$sums" "$(cd "$work" && md5sum NORD.dbf NORD.dbt GASSE.dbf)"

# Typing: a REPLACE at the prompt (€ refused there), the record editor's name, its memo in the memo
# window (€ refused there too), a browse cell of the 1252 file.
out=$("$tool" "$work" "USE NORD<Enter>" "GO 2<Enter>" "REPLACE CITY WITH 'KØBENHAVN €<Show>'<Enter>" \
  "GO TOP<Enter>" "EDIT<Enter>" "<CtrlY>ÅSE ØDEGÅRD<Enter>" \
  "<Enter><CtrlPgDn><End> og Læsø €<Show>!<CtrlW>" "<Esc><Esc>" \
  "USE GASSE<Enter>" "BROW<Enter>" "<Down>E<CtrlY>Straße Ærø<Enter><Show>" "<Esc>QUIT<Enter>")
check "a character 850 lacks is refused at the prompt, the line shown as typed" \
  " . REPLACE CITY WITH 'KØBENHAVN
 Not typed: code page 850 cannot hold that character" "$(echo "$out" | rows 1 23 24)"
check "and in the memo window" " Not typed: code page 850 cannot hold that character" \
  "$(echo "$out" | rows 2 24 24)"
check "the browse cell shows what was typed" " Straße Ærø           Düsseldorf" \
  "$(echo "$out" | rows 3 10 10)"
check "no message left" "row 24: " "$(echo "$out" | tail -1)"
check "the files as dbfread reads them after typing" "NORD.dbf cp850
ÅSE ØDEGÅRD|Bjørn på Ærø og Læsø !|Århus
Åse Bø||KØBENHAVN
GASSE.dbf cp1252
Café Müller|Köln
Straße Ærø|Düsseldorf" "$(records)"

# --- A copy chain keeps the code page ------------------------------------------------------------------
# A 1252 file from ogr2ogr (lower-case field names, language driver 0x57) copied the only way the shell
# copies a file: its structure file, a file created from it, the records appended. Every file of the
# chain names 1252, so the text goes over as its bytes and the copy reads as the source does.
printf 'name,city\nSøren Ørsted,Tromsø\nBjørn Ødegård,Bodø\n' >"$work/b.csv"
printf 'String(20),String(12)\n' >"$work/b.csvt"
(cd "$work" && ogr2ogr -f "ESRI Shapefile" BIG.dbf b.csv && rm b.csv b.csvt)
out=$("$tool" "$work" "USE BIG<Enter>" "COPY TO BST STRU EXTE<Enter>" "CREATE QBIG FROM BST<Enter>" \
  "APPEND FROM BIG<Enter><Show>" "QUIT<Enter>")
check "no message after the chain" "row 24: " "$(echo "$out" | tail -1)"
check "the structure file and the copy name 1252 as the source does" "57 57" \
  "$(xxd -s 29 -l 1 -p "$work/BST.DBF") $(xxd -s 29 -l 1 -p "$work/QBIG.DBF")"
read_names() {  # the encoding dbfread takes, then each record
  (cd "$work" && $py -c "
import sys, dbfread
t = dbfread.DBF(sys.argv[1])
print(t.encoding)
for r in t: print('|'.join(str(v).rstrip() for v in r.values()))" "$1")
}
check "the copy reads as the source in dbfread" "$(read_names BIG.dbf)" "$(read_names QBIG.DBF)"
check "which is the text ogr2ogr wrote" "cp1252
Søren Ørsted|Tromsø
Bjørn Ødegård|Bodø" "$(read_names QBIG.DBF)"

# MODI STRU adding a field to ogr2ogr's file: the names it did not touch keep ogr's lower case, the
# new one is upper case, and every value and the code page stay as they were.
out=$("$tool" "$work" "USE BIG<Enter>" "MODI STRU<Enter><Down><Down>X<Enter>C<Enter>3<Enter><Enter><CtrlW>" \
  "<Show>QUIT<Enter>")
check "no message after the rebuild" "row 24: " "$(echo "$out" | tail -1)"
check "the names as stored, the new one added" "name city X" "$(cd "$work" && $py -c "
import dbfread; print(*dbfread.DBF('BIG.dbf').field_names)")"
check "the values and the code page kept" "cp1252
Søren Ørsted|Tromsø|
Bjørn Ødegård|Bodø|" "$(read_names BIG.dbf)"

finish "code pages"
