#!/usr/bin/env bash
# The layers include downward only: runtime/ knows nothing above it, lib/ nothing above runtime/, and
# a full-screen tool includes the run time, the library, its own files and the shell's helper headers
# (state, helpers, locks, fields, messages), never the chain, a handler or another tool.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
fail=0
includes() { grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" 2>/dev/null; }
bad() { echo "layer breach: $1"; fail=1; }

while IFS= read -r line; do bad "$line"; done < <(includes $(find runtime -name '*.h' -o -name '*.cc') | grep -E '"(shell|tools|lib|app)/')
while IFS= read -r line; do bad "$line"; done < <(includes $(find lib -name '*.h' -o -name '*.cc') | grep -E '"(shell|tools|app)/')
if [ -d tools ]; then
  for dir in tools/*/; do
    tool="${dir%/}"
    files=$(find "$tool" -name '*.h' -o -name '*.cc')
    [ -n "$files" ] || continue
    while IFS= read -r line; do
      inc=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
      case "$inc" in
        runtime/*|lib/*|"$tool"/*) ;;
        shell/state.h|shell/helpers.h|shell/locks/locks.h|shell/fields.h|shell/messages.h) ;;
        *) bad "$line" ;;
      esac
    done < <(includes $files)
  done
fi
[ "$fail" -eq 0 ] && echo "layers: ok"
exit "$fail"
