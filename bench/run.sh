#!/usr/bin/env bash
# Runs every benchmark program of the release build and prints one table of all their figures.
#
# Each program prints lines
#   BENCH <TAB> workload <TAB> qzrix s <TAB> sqlite3 s or - <TAB> qzrix peak MB or - <TAB> sqlite3 peak MB or - <TAB> note
# among its other output; everything a program prints goes to $BENCH_DIR/bench.log, the BENCH lines
# are gathered into the table, with the ratio qzrix / sqlite3 computed here.
#
# Environment: BENCH_DIR (data and log, default build/bench-data), BENCH_QUICK=1 (100,000 records,
# two runs a side, no 4M-record case: a check that everything runs), BENCH_RECORDS, BENCH_REPEAT
# (see bench/timing.h). Arguments name the programs to run (e.g. commands engine); default: all.
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_DIR="${BENCH_DIR:-$PWD/build/bench-data}"
mkdir -p "$BENCH_DIR"
log="$BENCH_DIR/bench.log"
lines="$BENCH_DIR/bench.lines"
: > "$log"
: > "$lines"

programs=()
if [ $# -gt 0 ]; then
  for p in "$@"; do programs+=("build/bench/bench_$p"); done
else
  for b in build/bench/bench_*; do [ -x "$b" ] && programs+=("$b"); done
fi

# The browse again on the same records as a UTF-8 file.
for b in "${programs[@]}"; do
  [ "$(basename "$b")" == bench_browse ] && programs+=("$b --utf8")
done

status=0
for run in "${programs[@]}"; do
  read -r b args <<< "$run"
  name=$(basename "$b")${args:+-${args#--}}
  echo "== $name" >> "$log"
  printf '%s ... ' "$name" >&2
  start=$(date +%s)
  # shellcheck disable=SC2086
  if "$b" $args > "$BENCH_DIR/$name.out" 2>> "$log"; then
    echo "$(( $(date +%s) - start )) s" >&2
  else
    echo "FAILED (see $log)" >&2
    status=1
  fi
  cat "$BENCH_DIR/$name.out" >> "$log"
  grep -P '^BENCH\t' "$BENCH_DIR/$name.out" >> "$lines" || true
done

awk -F'\t' '
  BEGIN {
    printf "%-62s %9s %9s %7s %9s %9s  %s\n", "workload", "qzrix s", "sqlite3 s", "ratio", "qzrix MB", "sqlite MB", "note"
  }
  {
    ratio = ($3 != "-" && $4 != "-" && $4 + 0 > 0) ? sprintf("%.2f", $3 / $4) : "-"
    printf "%-62s %9s %9s %7s %9s %9s  %s\n", $2, $3, $4, ratio, $5, $6, $7
  }' "$lines"
echo "(ratio = qzrix / sqlite3, medians of interleaved whole-process runs; peaks are resident memory;"
echo " full output in $log)"
exit $status
