#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix of the given kind
# (win32 for the 32-bit tree, win64 for the 64-bit one), created once per
# build tree (WINEPREFIX may point elsewhere), and Wine's own chatter off.
# Creating the prefix takes a lock, so that tests started in parallel wait
# for one creation instead of racing.
#   wine-run.sh win32|win64 PROGRAM [ARGUMENT...]
set -euo pipefail
arch="${1:-}"
case "$arch" in
  win32|win64) shift ;;
  *) echo "usage: wine-run.sh win32|win64 PROGRAM [ARGUMENT...]" >&2; exit 2 ;;
esac
: "${WINEPREFIX:=${TONQUILL_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEARCH="$arch" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
ready="$WINEPREFIX/.tonquill-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "error: could not create the Wine prefix $WINEPREFIX" >&2; exit 1; }
    touch "$ready"
  fi
  exec 9>&-
fi
exec wine "$@"
