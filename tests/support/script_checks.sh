# Sourced first by every script test (tests/e2e, tests/interop), which CMake calls with the qzrix
# binary and the build directory. It sets
#   qzrix, build   those two, as absolute paths
#   py             Debian's python3, the one python3-dbfread and python3-dbf are installed for (the
#                  python3 first on PATH may be another, without them)
#   work           a scratch directory, removed at exit (tests/e2e/tmux_session.sh extends the trap)
#   fails          the number of checks failed so far
# and gives
#   failed MESSAGE...             "FAIL: MESSAGE", one more check failed
#   check LABEL EXPECTED ACTUAL   compares two texts: "ok: LABEL", or FAIL with a diff
#   run_shell LINE...             with tool set to commands_tool: the shell in $work with each LINE
#                                 typed at its prompt; an error report or a message left is a failure
#   finish NAME                   ends the script: "NAME: ok" and status 0 when nothing failed, else
#                                 the count of failures and status 1
qzrix=$(readlink -f "$1")
build=$(readlink -f "$2")
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

failed() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}

check() {
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    failed "$1"
    diff <(echo "$2") <(echo "$3") | head -20 || true
  fi
}

run_shell() {
  local out
  if ! out="$("$tool" "$work" shell "$@")"; then
    failed "$*"; echo "$out"
  elif [ "$out" != "message: " ]; then
    failed "$* left a message"; echo "$out"
  fi
  return 0
}

finish() {
  if [ "$fails" -eq 0 ]; then
    echo "$1: ok"
    exit 0
  fi
  echo "$1: $fails checks failed"
  exit 1
}
