#!/usr/bin/env bash
# The real binary run from a script in each form: command lines given with -c, a script file and
# lines on a pipe, each checked on standard output, standard error and the exit status; no terminal
# is needed at all (TERM=dumb, no TERM). Then against a second shell in tmux that holds a record
# lock: the script's REPLACE waits its five seconds, reports and the run goes on; and when the other
# shell lets go during the wait, the REPLACE goes through.
#   $1 the qzrix binary, $2 the build folder
set -u
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi

sock="qz-script-$$"
source "$(dirname "$0")/tmux_session.sh"
tool="$build/interop/commands_tool"
"$tool" "$work" people >/dev/null || { echo "FAIL: no data file"; exit 1; }

# expect WHAT STATUS OUT ERR: the last run's status, standard output and standard error.
expect() {
  [ "$status" -eq "$2" ] || failed "$1: status $status, wanted $2"
  check "$1: standard output" "$3" "$(cat "$work/out")"
  check "$1: standard error" "$4" "$(cat "$work/err")"
}
in_work() { (cd "$work" && "$@" >"$work/out" 2>"$work/err"); status=$?; }

listed=$'      1  DORA                \n      2  ANN SMITH           \n      3 *BOB                 \n      4  CY                  '

in_work "$qzrix" -c 'USE PEOPLE' -c '? RECCOUNT()' -c 'list name'
expect "-c" 0 $'         4\n'"$listed" ""

in_work env TERM=dumb "$qzrix" -c 'USE NOSUCH' -c "? 'still here'"
expect "-c, a failure, TERM=dumb" 1 "STILL HERE" "File NOSUCH.DBF not found"

printf 'USE PEOPLE\r\nGO 2\r\n? NAME\r\nEDIT\r\n? RECNO()\r\n' >"$work/weekly.txt"
in_work env -u TERM "$qzrix" weekly.txt
expect "a file with CR LF lines, no TERM" 1 $'ANN SMITH           \n      2' "EDIT needs a terminal...Not done"

in_work sh -c "printf 'USE PEOPLE\n? NAME\n? NOSUCHVAR\n? 1\n' | '$qzrix'"
expect "a pipe, ending in the error report" 2 "DORA                " 'SHOW step 2: unknown name "NOSUCHVAR"'

in_work sh -c "printf 'GO 2\n? NAME\n' | '$qzrix' -c 'USE PEOPLE' -"
expect "-c, then the pipe named by -" 0 "ANN SMITH           " ""

in_work "$qzrix" nosuch.txt
[ "$status" -eq 2 ] || failed "a missing script: status $status"
grep -q "nosuch.txt" "$work/err" || failed "a missing script is not named: $(cat "$work/err")"

# A second shell holds record 1's lock (REPLACE keeps it until UNLOCK).
shells 25 a || exit 1
t send-keys -t qz:a "USE PEOPLE" Enter "REPLACE AGE WITH 1" Enter "? 'HELD'" Enter
in_pane a wait_for "^HELD" || exit 1

started=$(date +%s%N)
in_work "$qzrix" -c 'USE PEOPLE' -c 'REPLACE AGE WITH 2' -c '? AGE'
took=$(( ($(date +%s%N) - started) / 1000000 ))
expect "a record another shell holds" 1 "  1" "Record already in use.....Replace not done"
if [ "$took" -lt 4500 ] || [ "$took" -gt 9000 ]; then failed "the message came after $took ms, not about five seconds"; fi

# The same while the other shell lets go after a second or two: the REPLACE waits and goes through.
started=$(date +%s%N)
(cd "$work" && "$qzrix" -c 'USE PEOPLE' -c 'REPLACE AGE WITH 3' -c '? AGE' >"$work/out" 2>"$work/err"; echo $? >"$work/rc") &
sleep 1.5
t send-keys -t qz:a "UNLOCK" Enter
wait
status=$(cat "$work/rc")
took=$(( ($(date +%s%N) - started) / 1000000 ))
expect "a lock let go during the wait" 0 "  3" ""
if [ "$took" -lt 1500 ] || [ "$took" -gt 4500 ]; then failed "the REPLACE went through after $took ms"; fi

t send-keys -t qz:a "GO TOP" Enter "? AGE" Enter
in_pane a wait_for "^  3" || exit 1
t send-keys -t qz:a "QUIT" Enter

finish "script e2e"
