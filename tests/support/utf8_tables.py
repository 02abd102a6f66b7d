# The UTF-8 tables the interop and e2e tests start from, made in the directory given:
#   BIBLIO.DBF/.DBT  as an office suite's dBASE export leaves a table: dBASE III with memo (0x83),
#                    header byte 29 zero and no .cpg, text and memos in UTF-8 as they were typed;
#                    TITLE C40, YEAR N4, NOTE M; record 4's title is the report's
#   PLACES.dbf/.cpg  as GDAL's ogr2ogr writes a shapefile's table from a CSV with ENCODING=UTF-8:
#                    name C24, city C16, code C10; é, ø, ü, Cyrillic and CJK characters
import os
import struct
import subprocess
import sys

os.chdir(sys.argv[1])

fields = [(b'TITLE', b'C', 40), (b'YEAR', b'N', 4), (b'NOTE', b'M', 10)]
rows = [('Writer', 2000, ''), ('Calc', 2002, ''), ('Impress', 2005, ''),
        ('De OOo à LibreOffice 3.5', 2012, 'Grüße aus 東京')]
memo = b'\0' * 512
body = b''
for title, year, note in rows:
    block = b''
    if note:
        block = str(len(memo) // 512).rjust(10).encode()
        text = note.encode('utf-8') + b'\x1a\x1a'
        memo += text.ljust((len(text) + 511) // 512 * 512, b'\0')
    body += b' ' + title.encode('utf-8').ljust(40) + str(year).rjust(4).encode() + block.ljust(10)
memo = struct.pack('<I', len(memo) // 512) + memo[4:]
reclen = 1 + sum(f[2] for f in fields)
head = struct.pack('<BBBBIHH20x', 0x83, 124, 1, 1, len(rows), 32 + 32 * len(fields) + 1, reclen)
for name, kind, width in fields:
    head += struct.pack('<11sc4xB15x', name, kind, width)
open('BIBLIO.DBF', 'wb').write(head + b'\r' + body + b'\x1a')
open('BIBLIO.DBT', 'wb').write(memo)

open('p.csv', 'w', encoding='utf-8').write('name,city,code\nCafé Ørsted,Zürich,AB\nМосква,東京,中文ab\n')
open('p.csvt', 'w').write('String(24),String(16),String(10)\n')
subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', '-lco', 'ENCODING=UTF-8', 'PLACES.dbf', 'p.csv'], check=True)
for f in ('p.csv', 'p.csvt'):
    os.remove(f)
