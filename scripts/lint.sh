#!/usr/bin/env bash
# Checks what the formatter cannot. Today one rule: a test source names no loopback address or port
# by hand. Tests run side by side, many at once; one that picks 127.0.0.48 or port 23312 itself can
# meet another that picked the same, and each then finds the other's virtual modules. Every test
# claims its addresses and ports from kx7l::test::tTestNet (tests/support/test_net.h) instead.
#
# A line of tests/**/*.cpp or *.h (but the allocator itself and the fuzz corpora) fails when it
# holds
#   - a loopback address other than 127.0.0.1: dotted (127.0.0.48, also a segment such as 127.0.0)
#     or as a number (0x7F000030);
#   - a number from 20000 to 32767, the range of hand-picked test ports and of tTestNet's own
#     (24200 and up); the product's own ports (22222, 22223, 22225) are in it too.
# A line that must hold one anyway (a value parsed and never used, a length, the product's default
# checked as a value) says why with "test-net: allowed" in a comment on that line.
#
# The benchmarks (bench/, scripts/bench.sh) keep loopback addresses and ports of their own, but none
# of tTestNet's ports: a number from 24200 to 32767 there fails too.
#
#   scripts/lint.sh    lists every such line and what to use instead; exit 1 if there is one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mapfile -t files < <(git ls-files -co --exclude-standard -- 'tests/*.cpp' 'tests/*.h' |
  grep -v -e '^tests/support/test_net\.' -e '^tests/fuzz/corpus/' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ ${#files[@]} -gt 0 ] || exit 0

# One line per finding: file:line: what was found.
findings=$(perl -e '
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!\n";
    while (my $line = <$in>) {
      next if $line =~ /test-net: allowed/;
      my @found;
      # Dotted: three or four numbers after 127, not part of a longer dotted run or word.
      while ($line =~ /(?<![\w.])(127\.\d{1,3}\.\d{1,3}(?:\.\d{1,4})?)(?!\w|\.\d)/g) {
        my @n = split /\./, $1;
        push @found, "loopback address $1" unless @n == 4 && $n[1] == 0 && $n[2] == 0 && $n[3] == 1;
      }
      # As a number (host order), but 127.0.0.1 and the last address of the loopback net.
      while ($line =~ /(?<!\w)(0[xX]7[fF][0-9a-fA-F]{6})(?![0-9a-fA-F])/g) {
        my $v = hex($1);
        push @found, "loopback address $1" unless $v == 0x7F000001 || $v == 0x7FFFFFFF;
      }
      # Port numbers: a whole number of five digits, not part of a dotted run or a word.
      while ($line =~ /(?<![\w.])(\d{5})(?!\w|\.\d)/g) {
        push @found, "port number $1" if $1 >= 20000 && $1 <= 32767;
      }
      print "$file:$.: $_\n" for @found;
    }
    close $in;
  }' "${files[@]}")

mapfile -t benches < <(git ls-files -co --exclude-standard -- 'bench/*' 'scripts/bench.sh' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#benches[@]} -gt 0 ]; then
  bench_findings=$(perl -e '
    for my $file (@ARGV) {
      open(my $in, "<", $file) or die "$file: $!\n";
      while (my $line = <$in>) {
        next if $line =~ /test-net: allowed/;
        while ($line =~ /(?<![\w.])(\d{5})(?!\w|\.\d)/g) {
          print "$file:$.: port number $1 (tTestNet hands out 24200 to 32767)\n" if $1 >= 24200 && $1 <= 32767;
        }
      }
      close $in;
    }' "${benches[@]}")
  findings=$(printf '%s\n%s' "$findings" "$bench_findings" | sed '/^$/d')
fi

if [ -n "$findings" ]; then
  echo "$findings"
  echo
  echo "lint.sh: tests pick no loopback address or port by hand: claim them from kx7l::test::tTestNet"
  echo "  (tests/support/test_net.h): test::tTestNet net; then net.Address(n), net.Segment(), net.Range(),"
  echo "  net.Value(n) for a record's address, net.Port(i) / net.PortText(i) for ports. A line that must keep"
  echo "  its literal says why with a comment holding \"test-net: allowed\"."
  exit 1
fi
