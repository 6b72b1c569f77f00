#!/usr/bin/env bash
# Runs a Windows program under Wine, for the Windows build's tests: 64-bit Wine, in the prefix
# $QUELT_WINEPREFIX (default: wine/prefix beside the program's build folder, made on first use),
# with no display, no debug output and a home of the prefix's own, so that nothing outside the
# build folder is touched.
set -euo pipefail
program=$1
shift
if [[ -z ${QUELT_WINEPREFIX:-} ]]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [[ $dir != / && ! -f $dir/CMakeCache.txt ]]; do dir=$(dirname "$dir"); done
  [[ -f $dir/CMakeCache.txt ]] || { echo "wine-run.sh: no build folder above $program" >&2; exit 2; }
  QUELT_WINEPREFIX=$dir/wine/prefix
fi
export WINEPREFIX=$QUELT_WINEPREFIX
export HOME=${QUELT_WINEPREFIX%/*}/home
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask for a display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
exec wine "$program" "$@"
