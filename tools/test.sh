#!/usr/bin/env bash
# The project's test command: installs what it needs, builds, and runs every
# test. Build trees go under build/ (override with TONQUILL_BUILD_ROOT).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds="${TONQUILL_BUILD_ROOT:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

step() { printf '\n== %s == (%ds since start)\n' "$*" "$SECONDS"; }

step "dependencies"
bash "$root/tools/install-deps.sh"

step "native build and tests"
cmake -S "$root" -B "$builds/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builds/native" -j "$jobs"
ctest --test-dir "$builds/native" --output-on-failure -j "$jobs"

step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$builds/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUILL_SANITIZE=ON >/dev/null
cmake --build "$builds/asan" -j "$jobs"
ctest --test-dir "$builds/asan" --output-on-failure -j "$jobs"

step "thread tests under ThreadSanitizer"
cmake -S "$root" -B "$builds/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUILL_SANITIZE_THREAD=ON >/dev/null
cmake --build "$builds/tsan" -j "$jobs" --target thread_tests
# ThreadSanitizer's fixed memory layout clashes with the wide address
# randomisation of some kernels; run without randomisation where allowed.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "${no_aslr[@]}" ctest --test-dir "$builds/tsan" --output-on-failure --no-tests=error -R '^Threads\.'

step "fuzzing under AddressSanitizer and UndefinedBehaviorSanitizer (libFuzzer)"
CC=clang CXX=clang++ cmake -S "$root" -B "$builds/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTONQUILL_FUZZ=ON >/dev/null
cmake --build "$builds/fuzz" -j "$jobs"
# A short run of every target from its seed corpus; any finding fails.
ctest --test-dir "$builds/fuzz" --output-on-failure --no-tests=error -R '^fuzz\.'

step "Windows build and tests under Wine"
cmake -S "$root" -B "$builds/win32" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DTONQUILL_NATIVE_BUILD_DIR="$builds/native" >/dev/null
cmake --build "$builds/win32" -j "$jobs"
export TONQUILL_WINEPREFIX="$builds/win32/wineprefix"
# The dialog tests need an X display: a private Xvfb, stopped on the way out.
xvfb_pid=""
stop_display() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$TONQUILL_WINEPREFIX" wineserver -k 2>/dev/null || true
}
trap stop_display EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and reports it once it listens.
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { echo "error: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
fi
ctest --test-dir "$builds/win32" --output-on-failure

step "all tests passed"
