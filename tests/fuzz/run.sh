#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build for a while:
#   bash tests/fuzz/run.sh BUILD SECONDS [TARGET...]
# (make fuzz calls it with build-test and FUZZ_SECONDS). The targets run side by side, niced, at most
# FUZZ_JOBS at once (default: the number of cores). Each keeps its corpus in BUILD/fuzz/corpus/NAME
# from run to run, so a later run starts where the last one stopped; an input that crashes is saved in
# BUILD/fuzz/crashes/ and the script fails. At the end one line per target: executions, coverage,
# corpus size and the result, from the target's log in BUILD/fuzz/NAME.log.
set -uo pipefail

build=${1:?usage: run.sh BUILD SECONDS [TARGET...]}
seconds=${2:-60}
shift 2 || shift $#
root="$build/fuzz"
mkdir -p "$root/crashes"

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("$build/tests/fuzz_$t"); done
else
  for t in "$build"/tests/fuzz_*; do [ -x "$t" ] && targets+=("$t"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/tests (a clang build is needed)" >&2; exit 1; }

jobs=${FUZZ_JOBS:-$(nproc)}

run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  name=${name#fuzz_}
  mkdir -p "$root/corpus/$name"
  nice -n 10 "$bin" "$root/corpus/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$root/crashes/$name-" \
    >"$root/$name.log" 2>&1
  echo $? >"$root/$name.rc"
}

running=0
for bin in "${targets[@]}"; do
  run_one "$bin" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-12s %12s %8s %8s  %s\n' target executions coverage corpus result
for bin in "${targets[@]}"; do
  name=$(basename "$bin")
  name=${name#fuzz_}
  log="$root/$name.log"
  rc=$(cat "$root/$name.rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$root/corpus/$name" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc, see $log)"
    failed=1
  fi
  printf '%-12s %12s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "$corpus" "$result"
done
exit $failed
