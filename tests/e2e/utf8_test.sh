#!/usr/bin/env bash
# UTF-8 files in the real binary on a real terminal (tmux at 80 x 25, UTF-8): the unmarked table of an
# office suite opens with the notice and shows its title as dbfread reads it; the shapefile table
# that ogr2ogr wrote with a .cpg of UTF-8 shows é, ø, ü, Cyrillic and the CJK characters, the wide ones
# in two columns each, in the browse; a cell edited there, a field in EDIT (with the character that
# would not fit refused) and the memo window store what dbfread then reads.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

export LANG=C.UTF-8
sock="qz-u8-$$"
source "$(dirname "$0")/tmux_session.sh"
$py "$(dirname "$0")/../support/utf8_tables.py" "$work" || exit 1
# What dbfread reads in UTF-8, as the screens lay it out: BIBLIO's fourth title, and PLACES's records
# as browse rows (a field as many columns as it has bytes, a wide character two of them).
read_back() {
  (cd "$work" && $py -c "
import sys, unicodedata, dbfread
cols = lambda s: sum(2 if unicodedata.east_asian_width(c) in 'WF' else 1 for c in s)
if sys.argv[1] == 'title': print(list(dbfread.DBF('BIBLIO.DBF', encoding='utf-8'))[3]['TITLE'])
t = dbfread.DBF('PLACES.dbf', encoding='utf-8')
if sys.argv[1] == 'rows':
    for r in t: print(' ' + ' '.join(v + ' ' * (f.length - cols(v)) for f, v in zip(t.fields, r.values())).rstrip())" "$1")
}
title=$(read_back title)
browse_rows=$(read_back rows)

start "'$qzrix'" || exit 1
wait_for "^ \." || exit 1

t send-keys -t qz "USE BIBLIO" Enter
wait_for "has no code-page mark" || exit 1
check_row_is 24 " File BIBLIO.DBF has no code-page mark; its text reads as UTF-8...Shown as UTF-8"
t send-keys -t qz "GO 4" Enter "? TITLE" Enter
wait_for "^De OOo à LibreOffice 3.5" || exit 1
check_row_is 2 "$title"

# The browse: each cell in its field's width, whatever its characters take.
t send-keys -t qz "USE PLACES" Enter "BROW" Enter
wait_for "Москва" || exit 1
check_row_is 9 " Café Ørsted              Zürich           AB"
check_row_is 10 " Москва                   東京             中文ab"
[ "$(row 9 | sed 's/ *$//'; row 10 | sed 's/ *$//')" == "$browse_rows" ] || say_fail "the browse rows are not dbfread's: $browse_rows"
# On the terminal 東京 takes four columns: CODE's column begins at column 43, as on row 9.
at=$(row 10 | $py -c "
import sys, unicodedata
line = sys.stdin.read()
print(sum(2 if unicodedata.east_asian_width(c) in 'WF' else 1 for c in line[:line.index('中')]))")
[ "$at" == 43 ] || say_fail "the CODE column of row 10 begins at terminal column $at"
t send-keys -t qz Down E End " ж" Enter
wait_for "^ Москва ж" || exit 1
check_row_is 10 " Москва ж                 東京             中文ab"
t send-keys -t qz Escape

# EDIT: € (three bytes) does not fit in the two that C(10) has left after 中文ab.
t send-keys -t qz "GO 2" Enter "EDIT" Enter
wait_for "^ CODE        中文ab" || exit 1
t send-keys -t qz Down Down End "€"
wait_for "that character takes 3 bytes" || exit 1
check_row_is 24 " Not typed: that character takes 3 bytes, the field has room for 2"
t send-keys -t qz "ü" C-w
wait_for "^ CODE        中文abü" || exit 1
t send-keys -t qz Escape
wait_for "(ESC)-QUIT" || exit 1
t send-keys -t qz Escape
wait_for "^ \." || exit 1

# The memo window of the unmarked table.
t send-keys -t qz "USE BIBLIO" Enter "GO 4" Enter "EDIT" Enter
wait_for "^ NOTE" || exit 1
t send-keys -t qz Down Down Down
wait_for "^     ^PgDn to edit memo field" || exit 1
t send-keys -t qz C-NPage
wait_for "║Grüße aus 東京" || exit 1
t send-keys -t qz End " und Köln"
wait_for "║Grüße aus 東京 und Köln" || exit 1
t send-keys -t qz C-w
wait_for "(PgUp)-PAGE UP" || exit 1
t send-keys -t qz Escape
wait_for "(ESC)-QUIT" || exit 1
t send-keys -t qz Escape
wait_for "^ \." || exit 1

t send-keys -t qz "QUIT" Enter
wait_for '^\$ *$'
got=$(cd "$work" && $py -c "
import dbfread
for name in ('PLACES.dbf', 'BIBLIO.DBF'):
    for r in dbfread.DBF(name, encoding='utf-8'): print('|'.join(str(v).rstrip() for v in r.values()))")
check "dbfread reads what was typed" "Café Ørsted|Zürich|AB
Москва ж|東京|中文abü
Writer|2000|None
Calc|2002|None
Impress|2005|None
De OOo à LibreOffice 3.5|2012|Grüße aus 東京 und Köln" "$got"

finish "UTF-8 e2e"
