#!/usr/bin/env bash
# The install as a user makes it: into a DESTDIR under a prefix, then the installed program run in
# tmux from a directory without DTDIR.QZR (it finds the installed one through its own place and keeps
# a copy of its own when it may not write it), and the manual page rendered by man.
set -uo pipefail
build="$2"
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi
work=$(mktemp -d)
sock="qz-install-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
t() { tmux -L "$sock" -f /dev/null "$@"; }
fail() { echo "FAIL: $*"; t capture-pane -p -t qz 2>/dev/null; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/qz >/dev/null || fail "cmake --install"
root="$work/stage/opt/qz"
for f in bin/qzrix share/qzrix/DTDIR.QZR share/man/man1/qzrix.1; do
  [ -f "$root/$f" ] || fail "$f not installed"
done

# The manual page renders without warnings and names the screens' keys and the environment.
page=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/qzrix.1" 2>"$work/man.err") || fail "man -l"
[ -s "$work/man.err" ] && fail "man warnings: $(cat "$work/man.err")"
for word in QZRIX_PRINTER NO_COLOR COLOR.NON XDBFQZR.DBF BROWSE "Abort Edit"; do
  grep -q "$word" <<<"$page" || fail "manual page lacks $word"
done

# The staged program, moved from where it was built, lists dates with its installed DTDIR.QZR.
mkdir -p "$work/data" "$work/home"
touch "$work/data/A.DBF"
chmod a-w "$root/share/qzrix/DTDIR.QZR"
# An installed file is not the user's to write: as root (CI), the program runs as another user.
as_user=""
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  chown -R 65534:65534 "$work/data" "$work/home"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
t new-session -d -x 80 -y 25 -s qz -c "$work/data" "env HOME=$work/home XDG_STATE_HOME= TERM=xterm $as_user $root/bin/qzrix" || fail "tmux"
wait_for() {
  for _ in $(seq 1 100); do
    t capture-pane -p -t qz | grep -qF "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed: $1"
}
sleep 0.2
t send-keys -t qz "DTDIR *.DBF" Enter
wait_for "BEGINNING DATE"
t send-keys -t qz Enter Enter
wait_for "Press any key"
[ -f "$work/home/.local/state/qzrix/DTDIR.QZR" ] || fail "no private copy of DTDIR.QZR"
t send-keys -t qz x
t send-keys -t qz "QUIT" Enter
echo "install: ok"
