#!/usr/bin/env bash
# The program's own switches: --help and --version answer and exit 0; anything else is a one-line
# usage error with status 2, and so is a script that cannot be read; an empty script (standard input
# not a terminal, and nothing on it) runs nothing and exits 0.
#   $1 the qzrix binary
set -u
source "$(dirname "$0")/../support/script_checks.sh"
expect() {  # description, wanted status, wanted stdout lines, wanted stderr lines, command...
  local what=$1 want=$2 out_lines=$3 err_lines=$4
  shift 4
  local out err status
  out="$work/out" err="$work/err"
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne "$want" ]; then failed "$what: status $status, wanted $want"; fi
  if [ "$out_lines" != "*" ] && [ "$(wc -l <"$out")" -ne "$out_lines" ]; then
    failed "$what: stdout has $(wc -l <"$out") lines"; cat "$out"
  fi
  if [ "$(wc -l <"$err")" -ne "$err_lines" ]; then failed "$what: stderr has $(wc -l <"$err") lines"; cat "$err"; fi
}
expect "--help" 0 "*" 0 "$qzrix" --help
expect "--version" 0 1 0 "$qzrix" --version
expect "unknown argument" 2 0 1 "$qzrix" --frobnicate
expect "two arguments" 2 0 1 "$qzrix" --help --version
expect "-c without a line" 2 0 1 "$qzrix" -c
expect "a script that is a directory" 2 0 1 "$qzrix" "$work"
expect "an empty script" 0 0 0 "$qzrix" </dev/null
"$qzrix" --version | grep -q "^QZRIX [0-9]" || failed "--version text"
# --help names the commands by topic and points to the manual.
help=$("$qzrix" --help)
for word in "USE file" "INDEX ON" "BROWSE" "MODI STRU" "RUN command" "SET CENTURY" "SET EPOCH" "SET KEEPCASE" \
  "SET FILTER" "COUNT" "SUM expr" "F1" "man qzrix" "-c LINE" "Exit status"; do
  grep -qF -- "$word" <<<"$help" || failed "--help lacks $word"
done
finish "cli"
