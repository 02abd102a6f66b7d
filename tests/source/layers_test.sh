#!/usr/bin/env bash
# The layers include downward only, and each folder is one layer:
#   runtime/os        the operating-system seam: includes only itself (and the settings and values
#                     it is handed)
#   runtime/command   the command processor and RUN's terminal: the run time's top, which no other
#                     part of the run time includes
#   runtime/          knows nothing above it
#   lib/              nothing above runtime/
#   shell/common/     the helpers the shell and its tools share: runtime/, lib/ and itself
#   tools/<tool>/     runtime/, lib/, its own files and shell/common/; never the chain, a handler or
#                     another tool
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
fail=0
sources() { find "$1" \( -name '*.h' -o -name '*.cc' \) "${@:2}"; }
includes() { grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" 2>/dev/null; }
included() { sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$1"; }
bad() { echo "layer breach: $1"; fail=1; }

# Reports each include of the files whose target matches a pattern given as !pattern, or none of the
# others (bash case patterns, in which * spans folders too).
check() {
  local files="$1"; shift
  [ -n "$files" ] || return 0
  while IFS= read -r line; do
    local inc ok=0 pattern
    inc=$(included "$line")
    for pattern in "$@"; do
      # shellcheck disable=SC2254
      case "$pattern" in
        !*) case "$inc" in ${pattern#!}) ok=0; break ;; esac ;;
        *) case "$inc" in $pattern) ok=1 ;; esac ;;
      esac
    done
    [ "$ok" -eq 1 ] || bad "$line"
  done < <(includes $files)
}

check "$(sources runtime/os)" 'runtime/os/*' runtime/settings.h 'runtime/value/*'
check "$(sources runtime -not -path 'runtime/command/*')" '!runtime/command/*' 'runtime/*'
check "$(sources runtime/command)" 'runtime/*'
check "$(sources lib)" 'runtime/*' 'lib/*'
check "$(sources shell/common)" 'runtime/*' 'lib/*' 'shell/common/*'
if [ -d tools ]; then
  for dir in tools/*/; do
    tool="${dir%/}"
    check "$(sources "$tool")" 'runtime/*' 'lib/*' "$tool/*" 'shell/common/*'
  done
fi
[ "$fail" -eq 0 ] && echo "layers: ok"
exit "$fail"
