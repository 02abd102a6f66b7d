#!/usr/bin/env bash
# Index files our module writes, read back by Perl XBase (libdbd-xbase-perl), an independent NTX
# reader: header facts, every key in order with its record number. Called with the qzrix binary and
# the build directory.
set -euo pipefail
source "$(dirname "$0")/../support/script_checks.sh"
perl -MXBase::Index -e 1 2>/dev/null || { echo "Perl XBase (libdbd-xbase-perl) is not installed"; exit 1; }
"$build/interop/ntx_writer" "$work"

for listing in "$work"/*.txt; do
  name="$(basename "$listing" .txt)"
  perl - "$work/$name.ntx" "$listing" <<'PERL' || failed "$name.ntx as Perl XBase reads it"
use strict;
use warnings;
use XBase::Index;
my ($ntx, $listing) = @ARGV;
open(my $in, '<:raw', $listing) or die "$listing: $!";
my ($type, $expr, $size, $unique) = split /\t/, scalar(<$in>);
chomp $unique;
my @want = map { chomp; [split /\t/] } <$in>;
my $idx = XBase::Index->new($ntx, type => $type) or die "$ntx: " . XBase::Index->errstr;
my $fail = 0;
sub bad { print "$ntx: @_\n"; $fail = 1; }
bad("key expression $idx->{key_string}, not $expr") unless $idx->{key_string} eq $expr;
bad("key size $idx->{key_length}, not $size") unless $idx->{key_length} == $size;
bad("unique flag $idx->{unique}, not $unique") unless $idx->{unique} == $unique;
$idx->prepare_select or die "$ntx: " . $idx->errstr;
my $n = 0;
while (my ($key, $recno) = $idx->fetch) {
  my $w = $want[$n++];
  if (!defined $w) { bad("extra entry $key / $recno"); last; }
  my $same = $type eq 'C' ? $key eq $w->[0] : abs($key - $w->[0]) < 1e-6;
  unless ($same && $recno == $w->[1]) { bad("entry $n is '$key' / $recno, not '$w->[0]' / $w->[1]"); last; }
}
bad("read $n entries, wrote " . scalar(@want)) if !$fail && $n != @want;
print "$ntx: " . scalar(@want) . " entries in order\n" unless $fail;
exit $fail;
PERL
done
finish "ntx by Perl XBase"
