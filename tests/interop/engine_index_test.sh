#!/usr/bin/env bash
# Index files the work areas build and keep up to date (character, numeric with negatives, and a
# compound NAME + DTOS(BORN) key) read by Perl XBase: every key in order, with the right record
# numbers, as Perl computes them from the data file itself; and a seek through the index.
# Arguments: the qzrix binary (unused) and the build directory.
set -euo pipefail
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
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
echo "all index interop checks passed"
