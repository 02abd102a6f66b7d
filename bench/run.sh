#!/usr/bin/env bash
# Runs every benchmark program of the release build and prints one table of all their figures.
#
# Each program prints lines
#   BENCH <TAB> workload <TAB> qzrix s <TAB> sqlite3 s or - <TAB> qzrix peak MB or - <TAB> sqlite3 peak MB or - <TAB> note
# among its other output; everything a program prints goes to $BENCH_DIR/bench.log, the BENCH lines
# are gathered into the table, with the ratio qzrix / sqlite3 computed here.
#
# Every program runs twice: as it is, then bound to one processor (taskset -c 0, which binds both
# sides: the children inherit it), whose figures are the table's last columns, as a machine of one
# core sees them.
#
# Environment: BENCH_DIR (data and log, default build/bench-data), BENCH_QUICK=1 (100,000 records,
# two runs a side, no 4M-record case: a check that everything runs), BENCH_RECORDS, BENCH_REPEAT
# (see bench/timing.h), BENCH_ONE_CPU=0 (no second run on one processor). Arguments name the
# programs to run (e.g. commands engine); default: all.
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_DIR="${BENCH_DIR:-$PWD/build/bench-data}"
mkdir -p "$BENCH_DIR"
log="$BENCH_DIR/bench.log"
lines="$BENCH_DIR/bench.lines"
lines1="$BENCH_DIR/bench.lines1"
: > "$log"
: > "$lines"
: > "$lines1"
one_cpu="${BENCH_ONE_CPU:-1}"
command -v taskset >/dev/null || one_cpu=0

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
# run "PROGRAM [ARGS]" LINES [PREFIX...]: the program (after the prefix command), its BENCH lines to LINES.
run() {
  local b args to="$2" name
  read -r b args <<< "$1"
  shift 2
  name=$(basename "$b")${args:+-${args#--}}
  if [ $# -gt 0 ]; then name="$name (one processor)"; fi
  echo "== $name" >> "$log"
  printf '%s ... ' "$name" >&2
  start=$(date +%s)
  # shellcheck disable=SC2086
  if "$@" "$b" $args > "$BENCH_DIR/out" 2>> "$log"; then
    echo "$(( $(date +%s) - start )) s; $(uptime | sed 's/.*load/load/')" >&2
  else
    echo "FAILED (see $log)" >&2
    status=1
  fi
  cat "$BENCH_DIR/out" >> "$log"
  grep -P '^BENCH\t' "$BENCH_DIR/out" >> "$to" || true
}
for b in "${programs[@]}"; do
  run "$b" "$lines"
  if [ "$one_cpu" = 1 ]; then run "$b" "$lines1" taskset -c 0; fi
done

awk -F'\t' '
  function ratio(a, b) { return (a != "-" && b != "-" && b + 0 > 0) ? sprintf("%.2f", a / b) : "-" }
  BEGIN {
    printf "%-62s %9s %9s %7s %9s %9s %9s %9s %7s  %s\n", "workload", "qzrix s", "sqlite3 s", "ratio", "qzrix MB",
           "sqlite MB", "1cpu qz s", "1cpu sq s", "1cpu", "note"
  }
  FILENAME == ARGV[1] { one[$2] = $3 "\t" $4; next }  # not FNR == NR: that holds in the second file too when the first is empty
  {
    split($2 in one ? one[$2] : "-\t-", o, "\t")
    printf "%-62s %9s %9s %7s %9s %9s %9s %9s %7s  %s\n", $2, $3, $4, ratio($3, $4), $5, $6, o[1], o[2],
           ratio(o[1], o[2]), $7
  }' "$lines1" "$lines"
echo "(ratio = qzrix / sqlite3, medians of interleaved whole-process runs; peaks are resident memory;"
echo " 1cpu: the same program run again under taskset -c 0; full output in $log)"
exit $status
