#!/usr/bin/env bash
# Installs the build tree under a scratch prefix and checks what a user gets:
# bin/tonquill that runs, and share/man/man1/tonquill.1 that renders without
# warnings and documents every option that --help lists.
# Usage: check-install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build="$1" work="$2"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"

tonquill="$work/prefix/bin/tonquill"
page="$work/prefix/share/man/man1/tonquill.1"
[ -x "$tonquill" ] || { echo "error: no executable $tonquill" >&2; exit 1; }
[ -f "$page" ] || { echo "error: no manual page $page" >&2; exit 1; }
version="$("$tonquill" --version)"
[ "$version" = "Tonquill and Contrast (1.0)" ] || { echo "error: tonquill --version printed '$version'" >&2; exit 1; }

# Rendered as man renders it, warnings on: none may appear.
LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>"$work/groff.log"
if [ -s "$work/groff.log" ]; then
  echo "error: the manual page renders with warnings:" >&2
  cat "$work/groff.log" >&2
  exit 1
fi
LC_ALL=C.UTF-8 MANWIDTH=100 groff -man -Tascii -P-c -P-b -P-u "$page" >"$work/page.txt"
# Every option at the start of a --help line is in the page.
"$tonquill" --help | grep -oE '^  --[a-z-]+' | while read -r option; do
  grep -q -- "$option" "$work/page.txt" || { echo "error: $option is missing from the manual page" >&2; exit 1; }
done
echo "installed: $(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')"
