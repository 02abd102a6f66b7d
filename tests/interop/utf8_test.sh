#!/usr/bin/env bash
# UTF-8 files by independent writers, read back by python3-dbfread with encoding UTF-8: a table as an
# office suite's dBASE export leaves one (UTF-8 text, no code-page mark, no .cpg: a few lines of
# Python), and a shapefile table that GDAL's ogr2ogr writes from a CSV with ENCODING=UTF-8 (a .cpg
# saying UTF-8, no language driver). The shell runs on the headless console (browse_tool): the first
# opens as UTF-8 with the notice, the second as UTF-8 in silence; ?, LIST, BROWSE and EDIT show the
# text as dbfread reads it; what is typed in a browse cell, the record editor and at the prompt is
# stored as dbfread then reads it, the marks stay as they were, and a character that would not fit
# whole into C(10) is refused. COPY TO ... CSV writes the UTF-8 text as its bytes and APPEND FROM ...
# CSV takes them back as they are, or converted into a 1252 file with what 1252 lacks counted, as
# APPEND FROM the data file converts it.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
tool="$build/interop/browse_tool"
rows() {  # screen n printed by <Show>, its rows from..to
  awk -v n="$1" '/^-- screen /{k++} k==n' | sed -n "s/^\($(seq -f '%02g' -s '\|' "$2" "$3")\)|//p"
}
records() {  # every record of a file as dbfread reads it in UTF-8
  (cd "$work" && $py -c "
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='utf-8'): print('|'.join(str(v).rstrip() for v in r.values()))" "$1")
}

$py "$(dirname "$0")/../support/utf8_tables.py" "$work"
check "the marks the writers left: no byte, a .cpg of UTF-8 for the shapefile" "00 00 UTF-8 no-cpg" \
  "$(xxd -s 29 -l 1 -p "$work/BIBLIO.DBF") $(xxd -s 29 -l 1 -p "$work/PLACES.dbf") $(cat "$work/PLACES.cpg") \
$([ -e "$work/BIBLIO.cpg" ] && echo cpg || echo no-cpg)"
check "dbfread reads them" "De OOo à LibreOffice 3.5|2012|Grüße aus 東京
Café Ørsted|Zürich|AB
Москва|東京|中文ab" "$(records BIBLIO.DBF | tail -1; records PLACES.dbf)"

# Looking: the report's commands, LIST, the browse and the record editor; no byte changes.
sums=$(cd "$work" && md5sum BIBLIO.DBF BIBLIO.DBT PLACES.dbf PLACES.cpg)
out=$("$tool" "$work" "USE BIBLIO<Enter><Show>" "GO 4<Enter>" "? TITLE<Enter><Show>" "? NOTE<Enter><Show>" \
  "USE PLACES<Enter>" "LIST NAME<Enter><Show>" "GO TOP<Enter>" "BROW<Enter><Show>" "<Esc>" "GO 2<Enter>" "EDIT<Enter><Show>" \
  "<Esc><Esc>QUIT<Enter>")
check "an unmarked UTF-8 file opens with the notice" \
  " File BIBLIO.DBF has no code-page mark; its text reads as UTF-8...Shown as UTF-8" "$(echo "$out" | rows 1 24 24)"
check "? shows its title as dbfread reads it" "$(records BIBLIO.DBF | tail -1 | cut -d'|' -f1)" \
  "$(echo "$out" | rows 2 2 2)"
check "and its memo" "$(records BIBLIO.DBF | tail -1 | cut -d'|' -f3)" "$(echo "$out" | rows 3 2 2)"
check "a file whose .cpg says UTF-8 opens without one; LIST shows it" "      1  Café Ørsted
      2  Москва" "$(echo "$out" | rows 4 2 3; echo "$out" | rows 4 24 24)"
check "the browse shows each cell in its field's width" " Café Ørsted              Zürich           AB
 Москва                   東京             中文ab" "$(echo "$out" | rows 5 9 10)"
check "the record editor shows the fields" " NAME        Москва
 CITY        東京
 CODE        中文ab" "$(echo "$out" | rows 6 3 5)"
check "no byte of the files changed" "$sums" "$(cd "$work" && md5sum BIBLIO.DBF BIBLIO.DBT PLACES.dbf PLACES.cpg)"

# Typing: a browse cell, the record editor (€, three bytes, refused in the two C(10) has left), a
# REPLACE at the prompt and the memo window (overwriting 東, three bytes, with ö, two) on the unmarked
# file.
out=$("$tool" "$work" "USE PLACES<Enter>" "BROW<Enter>" "E<End> ü<Enter><Show>" "<Esc>" \
  "GO 2<Enter>" "EDIT<Enter>" "<Down><Down><End>€<Show>ü<CtrlW>" "<Esc><Esc>" \
  "USE BIBLIO<Enter>" "GO 2<Enter>" "SET KEEPCASE ON<Enter>" "REPLACE TITLE WITH 'Calc ↔ Tabellen'<Enter>" \
  "GO 4<Enter>" "EDIT<Enter>" "<Down><Down><CtrlPgDn><CtrlPgDn>" "<End><Left><Left>ö<CtrlW><Show>" \
  "<CtrlW>" "<Esc><Esc>QUIT<Enter>")
check "the browse cell shows what was typed" " Café Ørsted ü            Zürich           AB" \
  "$(echo "$out" | rows 1 9 9)"
check "a character that would not fit C(10) whole is refused" \
  " CODE        中文ab
 Not typed: that character takes 3 bytes, the field has room for 2" "$(echo "$out" | rows 2 5 5; echo "$out" | rows 2 24 24)"
check "no message left" "row 24: " "$(echo "$out" | tail -1)"
check "dbfread reads what was typed" "Calc ↔ Tabellen|2002|None
De OOo à LibreOffice 3.5|2012|Grüße aus ö京
Café Ørsted ü|Zürich|AB
Москва|東京|中文abü" "$(records BIBLIO.DBF | sed -n '2p;4p'; records PLACES.dbf)"
check "the marks stay as the writers left them" "00 00 UTF-8 no-cpg" \
  "$(xxd -s 29 -l 1 -p "$work/BIBLIO.DBF") $(xxd -s 29 -l 1 -p "$work/PLACES.dbf") $(cat "$work/PLACES.cpg") \
$([ -e "$work/BIBLIO.cpg" ] && echo cpg || echo no-cpg)"

# CSV: the shapefile table's text goes out as its bytes (Python's csv module reads there what dbfread
# reads in the table) and comes back as they were into a copy of its structure (COPY TO ... FOR .F.); into a 1252 file
# that python3-dbf made it is converted, and row 24 counts what 1252 lacks. A CSV Python wrote with a
# byte-order mark goes into the unmarked table, a title longer than its field cut after a whole
# character.
(cd "$work" && $py -c '
import csv, dbf
t = dbf.Table("WEST.DBF", "name C(24); city C(16); code C(10)", dbf_type="db3", codepage="cp1252")
t.open(dbf.READ_WRITE); t.close()
with open("TITLES.CSV", "w", encoding="utf-8-sig", newline="") as f:
    csv.writer(f).writerows([["title", "year"], ["Œuvres, tome 1", "1999"], ["東" * 14, "2020"]])')
sums=$(cd "$work" && md5sum PLACES.dbf)
out=$("$tool" "$work" "USE PLACES<Enter>" "COPY TO PLACES CSV<Enter><Show>" "COPY TO BACK FOR .F.<Enter>" \
  "USE BACK EXCL<Enter>" "APPEND FROM PLACES CSV<Enter><Show>" "USE WEST EXCL<Enter>" "APPEND FROM PLACES CSV<Enter><Show>" \
  "USE BIBLIO EXCL<Enter>" "APPEND FROM TITLES CSV<Enter><Show>" "QUIT<Enter>")
check "COPY TO ... CSV of a UTF-8 file says nothing" "" "$(echo "$out" | rows 1 24 24)"
check "the CSV by Python's csv module, as dbfread reads the table" "same" "$(cd "$work" && $py -c '
import csv, dbfread
want = [[f.name for f in dbfread.DBF("PLACES.dbf").fields]] + [list(r.values()) for r in dbfread.DBF("PLACES.dbf", encoding="utf-8")]
with open("PLACES.CSV", encoding="utf-8", newline="") as f: got = list(csv.reader(f))
print("same" if [[c.lower() for c in got[0]]] + got[1:] == [[c.lower() for c in want[0]]] + want[1:] else "differ: %r %r" % (got, want))')"
check "the CSV names UTF-8" "UTF-8" "$(cat "$work/PLACES.CSV.CPG")"
check "appended into UTF-8 without a message" "" "$(echo "$out" | rows 2 24 24)"
check "its bytes come back as they were" "$(cd "$work" && $py -c '
import dbfread
for r in dbfread.DBF("PLACES.dbf", raw=True): print(list(r.values()))')" "$(cd "$work" && $py -c '
import dbfread
for r in dbfread.DBF("BACK.DBF", raw=True): print(list(r.values()))')"
check "into 1252, what 1252 lacks is counted" \
  " 10 characters had no equivalent in code page 1252...Stored as ?" "$(echo "$out" | rows 3 24 24)"
check "and dbfread reads it in 1252" "Café Ørsted ü|Zürich|AB
??????|??|??abü" "$(cd "$work" && $py -c '
import dbfread
for r in dbfread.DBF("WEST.DBF", encoding="cp1252"): print("|".join(v.rstrip() for v in r.values()))')"
check "a title longer than its field is cut, and said" " 1 value did not fit its field...Stored cut or blank" \
  "$(echo "$out" | rows 4 24 24)"
check "the Python CSV in the unmarked table, read by dbfread" "Œuvres, tome 1|1999
$(printf '東%.0s' $(seq 13))|2020" "$(records BIBLIO.DBF | tail -2 | cut -d'|' -f1,2)"
check "the table copied from is as it was" "$sums" "$(cd "$work" && md5sum PLACES.dbf)"

# APPEND FROM the UTF-8 table itself into the 1252 one converts the same way.
out=$("$tool" "$work" "USE WEST EXCL<Enter>" "ZAP<Enter>" "APPEND FROM PLACES<Enter><Show>" "QUIT<Enter>")
check "a data file appended into 1252: what 1252 lacks is counted" \
  " 10 characters had no equivalent in code page 1252...Stored as ?" "$(echo "$out" | rows 1 24 24)"
check "and dbfread reads it in 1252" "Café Ørsted ü|Zürich|AB
??????|??|??abü" "$(cd "$work" && $py -c '
import dbfread
for r in dbfread.DBF("WEST.DBF", encoding="cp1252"): print("|".join(v.rstrip() for v in r.values()))')"

finish "UTF-8 files"
