#!/usr/bin/env bash
# tonquill.exe beside a Tonquill.vdf of the other bitness (a 32-bit module
# for the 64-bit program, or the other way round) refuses it as the hosts
# do: one line on standard error that names the file and both bitnesses, a
# non-zero exit, no output written, and no crash.
# Usage: module-of-other-bitness.sh TONQUILL_EXE MODULE WORK_DIR WINE_ARCH
set -euo pipefail
exe="$1" module="$2" work="$3" wine_arch="$4"
wine_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/tools/wine-run.sh"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$exe" tonquill.exe

# This tree's module with the other machine in its file header: the header
# is what the program reads, and what a host reads, to know a module's kind.
cp "$module" Tonquill.vdf
pe_header=$(od -An -t u4 -j 60 -N 4 Tonquill.vdf | tr -d ' ')
case "$wine_arch" in
  win32) other_machine='\x64\x86' program=32-bit module_bits=64-bit ;;
  win64) other_machine='\x4c\x01' program=64-bit module_bits=32-bit ;;
  *) echo "error: WINE_ARCH must be win32 or win64" >&2; exit 2 ;;
esac
printf "$other_machine" | dd of=Tonquill.vdf bs=1 seek=$((pe_header + 4)) conv=notrunc status=none

head -c $((4 * 4 * 3)) /dev/zero > in.bgra
set +e
"$wine_script" "$wine_arch" ./tonquill.exe --size 4x3 in.bgra out.bgra > out.txt 2> err
status=$?
set -e
tr -d '\r' < err > err.txt
failures=0
bad() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ "$status" != 0 ] || bad "exit status 0"
[ "$status" -lt 128 ] || bad "exit status $status: the program crashed"
[ "$(wc -l < err.txt)" = 1 ] || bad "not one line on standard error: $(cat err.txt)"
grep -q 'Tonquill\.vdf' err.txt || bad "the message does not name the file: $(cat err.txt)"
grep -q "is a $module_bits module" err.txt || bad "the message does not say the module is $module_bits: $(cat err.txt)"
grep -q "this program is $program" err.txt || bad "the message does not say the program is $program: $(cat err.txt)"
[ ! -e out.bgra ] || bad "out.bgra was written"
if [ "$failures" != 0 ]; then
  exit 1
fi
echo "refused as it should be: $(cat err.txt)"
