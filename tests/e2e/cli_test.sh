#!/usr/bin/env bash
# The program's own switches: --help and --version answer and exit 0; anything else is a one-line
# usage error with status 2; without a terminal on standard input or output it says so and exits 2.
#   $1 the qzrix binary
set -u
qzrix=$1
fail=0
expect() {  # description, wanted status, wanted stdout lines, wanted stderr lines, command...
  local what=$1 want=$2 out_lines=$3 err_lines=$4
  shift 4
  local out err status
  out=$(mktemp) err=$(mktemp)
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne "$want" ]; then echo "FAIL $what: status $status, wanted $want"; fail=1; fi
  if [ "$out_lines" != "*" ] && [ "$(wc -l <"$out")" -ne "$out_lines" ]; then
    echo "FAIL $what: stdout has $(wc -l <"$out") lines"; cat "$out"; fail=1
  fi
  if [ "$(wc -l <"$err")" -ne "$err_lines" ]; then echo "FAIL $what: stderr has $(wc -l <"$err") lines"; cat "$err"; fail=1; fi
  rm -f "$out" "$err"
}
expect "--help" 0 "*" 0 "$qzrix" --help
expect "--version" 0 1 0 "$qzrix" --version
expect "unknown argument" 2 0 1 "$qzrix" --frobnicate
expect "two arguments" 2 0 1 "$qzrix" --help --version
expect "no terminal" 2 0 1 "$qzrix" </dev/null
"$qzrix" --version | grep -q "^QZRIX [0-9]" || { echo "FAIL --version text"; fail=1; }
# --help names the commands by topic and points to the manual.
help=$("$qzrix" --help)
for word in "USE file" "INDEX ON" "BROWSE" "MODI STRU" "RUN command" "F1" "man qzrix"; do
  grep -qF "$word" <<<"$help" || { echo "FAIL --help lacks $word"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "cli: ok"
exit "$fail"
