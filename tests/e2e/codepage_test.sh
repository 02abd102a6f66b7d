#!/usr/bin/env bash
# Code pages in the real binary on a real terminal (tmux at 80 x 25, UTF-8): a code page 850 file made
# by python3-dbf is listed as it is meant; a REPLACE typed at the prompt with Ø lands in the file as
# dbfread reads it, a € (which 850 lacks) is refused with the message on row 24; an unmarked file is
# read in the code page QZRIX_CODEPAGE names.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

export LANG=C.UTF-8
sock="qz-cp-$$"
source "$(dirname "$0")/tmux_session.sh"

(cd "$work" && $py -c "
import dbf
t = dbf.Table('NORD', 'NAME C(20); CITY C(12)', codepage='cp850', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Søren Ørsted', 'Århus'))
t.close()
t = dbf.Table('PLAIN', 'NAME C(12)', dbf_type='db3')
t.open(dbf.READ_WRITE); t.append(('x',)); t.close()
b = bytearray(open('PLAIN.dbf', 'rb').read())
b[29] = 0  # names no code page
start = b[8] | b[9] << 8
b[start + 1:start + 5] = b'Caf\xe9'
open('PLAIN.dbf', 'wb').write(b)") || exit 1

start "QZRIX_CODEPAGE=1252 '$qzrix'" || exit 1
wait_for "^ \." || exit 1

t send-keys -t qz "USE NORD" Enter "LIST NAME + CITY" Enter
wait_for "Søren Ørsted        Århus" || exit 1
check_row 2 "      1  Søren Ørsted        Århus"

t send-keys -t qz "GO TOP" Enter "REPLACE CITY WITH 'KØBENHAVN €"
wait_for "Not typed: code page 850 cannot hold that character" || exit 1
check_row 23 " . REPLACE CITY WITH 'KØBENHAVN"
t send-keys -t qz "'" Enter "? CITY" Enter
wait_for "^KØBENHAVN" || exit 1
[ -z "$(row 24 | tr -d ' ')" ] || failed "row 24 is '$(row 24)' after the line"

t send-keys -t qz "USE PLAIN" Enter "? NAME" Enter
wait_for "^Café" || exit 1

t send-keys -t qz "QUIT" Enter
wait_for '^\$ *$'
got=$(cd "$work" && $py -c "
import dbfread
for r in dbfread.DBF('NORD.dbf'): print(r['NAME'], '|', r['CITY'])")
[ "$got" == "Søren Ørsted | KØBENHAVN" ] || failed "the file read: $got"

finish "code page e2e"
