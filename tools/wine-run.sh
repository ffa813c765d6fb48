#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix, created once per
# build tree (WINEPREFIX may point elsewhere), and Wine's own chatter off.
set -euo pipefail
: "${WINEPREFIX:=${TONQUILL_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEARCH=win32 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
