#!/usr/bin/env bash
# Runs every benchmark program of the release build. BENCH_DIR (default build/bench-data) holds the
# generated data; each program prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_DIR="${BENCH_DIR:-$PWD/build/bench-data}"
mkdir -p "$BENCH_DIR"
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
