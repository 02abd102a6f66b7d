#!/usr/bin/env bash
# Index files the work areas build and keep up to date (character, numeric with negatives, and a
# compound NAME + DTOS(BORN) key) read by Perl XBase: every key in order, with the right record
# numbers, as Perl computes them from the data file itself; and a seek through the index.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
"$build/interop/engine_interop" index "$work"

cat > "$work/check.pl" <<'PL'
use XBase; use XBase::Index;
my ($dbf, $ntx, $type, $expr) = @ARGV;
my $t = new XBase $dbf or die XBase->errstr;
my @want;
for my $i (0 .. $t->last_record) {
  my ($del, $name, $age, $born) = $t->get_record($i, qw(NAME AGE BORN));
  my $key = $expr eq 'NAME' ? sprintf('%-12s', $name)
          : $expr eq 'AGE' ? $age
          : sprintf('%-12s', $name) . (defined $born && $born ne '' ? $born : ' ' x 8);
  push @want, [$key, $i + 1];
}
@want = sort { ($type eq 'N' ? $a->[0] <=> $b->[0] : $a->[0] cmp $b->[0]) || $a->[1] <=> $b->[1] } @want;
my $i = new XBase::Index $ntx, dbf => $t, type => $type or die XBase->errstr;
$i->prepare_select;
my @got;
while (my ($key, $val) = $i->fetch) { push @got, [$key, $val]; }
die "$ntx: " . scalar(@got) . " keys, the data file has " . scalar(@want) . " records\n" if @got != @want;
for my $k (0 .. $#want) {
  my ($wk, $wr) = @{$want[$k]};
  my ($gk, $gr) = @{$got[$k]};
  my $same = $type eq 'N' ? $wk == $gk : $wk eq $gk;
  die "$ntx: entry $k is $gk|$gr, expected $wk|$wr\n" unless $same && $wr == $gr;
}
if ($expr eq 'NAME') {
  # The first record of a key, found through the index.
  my $cur = $t->prepare_select_with_index($ntx, 'NAME') or die XBase->errstr;
  $cur->find_eq('R7          ');
  my @row = $cur->fetch or die "$ntx: R7 not found\n";
  die "$ntx: find_eq gave $row[0], expected R7\n" unless $row[0] =~ /^R7\s*$/;
}
print "ok: $ntx, " . scalar(@got) . " keys in order\n";
PL
cd "$work"
perl check.pl KEYS.DBF KNAME.NTX C NAME
perl check.pl KEYS.DBF KAGE.NTX N AGE
perl check.pl KEYS.DBF KBOTH.NTX C BOTH

# An index another program wrote in the standard layout: a tree of several levels written here from the
# format's description alone (slots deliberately out of order, so that only the offset table gives the
# order), opened by the engine, walked, changed, and read again by Perl XBase.
cat > write_ntx.py <<'PY'
import struct, sys, dbfread
names = [r['NAME'] for r in dbfread.DBF('KEYS.DBF')]
ks = 12
entries = sorted((n.ljust(ks)[:ks].encode('ascii'), i + 1) for i, n in enumerate(names))
m = (1022 // (ks + 10)) - 1
m -= m % 2
item = ks + 8
PAGE = 1024
def page(items, children):  # items: [(key, recno)], children: n + 1 offsets (0 for a leaf)
    n = len(items)
    data = bytearray(PAGE)
    struct.pack_into('<H', data, 0, n)
    base = 2 + 2 * (m + 1)
    slots = list(range(m, -1, -1))  # the last slot first
    for i in range(n + 1):
        off = base + slots[i] * item
        struct.pack_into('<H', data, 2 + 2 * i, off)
        key, rec = items[i] if i < n else (b' ' * ks, 0)
        struct.pack_into('<II', data, off, children[i], rec)
        if i < n:
            data[off + 8:off + 8 + ks] = key
    return bytes(data)
pages = []
def cap(d):  # entries a tree of depth d holds at most
    return m if d == 1 else (m + 1) * cap(d - 1) + m
def build(es, d):  # writes the subtree of depth d, returns its page offset
    if d == 1:
        pages.append(page(es, [0] * (len(es) + 1)))
        return PAGE * len(pages)
    c = -(-(len(es) + 1) // (cap(d - 1) + 1))
    c = max(c, 2)
    share = (len(es) - (c - 1)) // c
    extra = (len(es) - (c - 1)) % c
    children, seps, i = [], [], 0
    for k in range(c):
        n = share + (1 if k < extra else 0)
        children.append(build(es[i:i + n], d - 1))
        i += n
        if k < c - 1:
            seps.append(es[i])
            i += 1
    pages.append(page(seps, children))
    return PAGE * len(pages)
depth = 1
while cap(depth) < len(entries): depth += 1
assert depth >= 2
root_off = build(entries, depth)
head = bytearray(PAGE)
struct.pack_into('<HHIIHHHHH', head, 0, 6, 1, root_off, 0, item, ks, 0, m, m // 2)
head[22:22 + 5] = b'NAME\0'
with open('OTHER.NTX', 'wb') as f:
    f.write(bytes(head))
    for p in pages: f.write(p)
print('\n'.join(str(r) for _, r in entries))
PY
check "an index written from the format's description opens and walks in order" \
  "$($py write_ntx.py)" "$("$build/interop/engine_interop" walk "$work" KEYS OTHER)"
"$build/interop/engine_interop" walk "$work" KEYS OTHER "MIDDLE" > /dev/null
perl check.pl KEYS.DBF OTHER.NTX C NAME

finish "index interop"
