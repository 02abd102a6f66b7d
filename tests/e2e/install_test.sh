#!/usr/bin/env bash
# The install as a user makes it: into a DESTDIR under a prefix, then the installed program run in
# tmux from a directory without DTDIR.QZR (it finds the installed one through its own place and keeps
# a copy of its own when it may not write it), and the manual page rendered by man.
set -uo pipefail
if ! command -v tmux >/dev/null 2>&1; then echo "tmux missing: skipped"; exit 0; fi
sock="qz-install-$$"
source "$(dirname "$0")/tmux_session.sh"
# Every check here ends the test at once: what follows stands on it.
die() { say_fail "$@" 2>/dev/null; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/qz >/dev/null || die "cmake --install"
root="$work/stage/opt/qz"
for f in bin/qzrix share/qzrix/DTDIR.QZR share/man/man1/qzrix.1; do
  [ -f "$root/$f" ] || die "$f not installed"
done

# The manual page renders without warnings and names the screens' keys and the environment.
page=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/qzrix.1" 2>"$work/man.err") || die "man -l"
[ -s "$work/man.err" ] && die "man warnings: $(cat "$work/man.err")"
for word in QZRIX_PRINTER NO_COLOR COLOR.NON XDBFQZR.DBF BROWSE "Abort Edit"; do
  grep -q "$word" <<<"$page" || die "manual page lacks $word"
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
t -f /dev/null new-session -d -x 80 -y 25 -s qz -c "$work/data" "env HOME=$work/home XDG_STATE_HOME= TERM=xterm $as_user $root/bin/qzrix" || die "tmux"
sleep 0.2
t send-keys -t qz "DTDIR *.DBF" Enter
wait_for "BEGINNING DATE" || exit 1
t send-keys -t qz Enter Enter
wait_for "Press any key" || exit 1
[ -f "$work/home/.local/state/qzrix/DTDIR.QZR" ] || die "no private copy of DTDIR.QZR"
t send-keys -t qz x
t send-keys -t qz "QUIT" Enter
finish "install"
