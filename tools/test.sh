#!/usr/bin/env bash
# The project's test command: installs what it needs, builds, and runs the
# tests, in stages that also run alone:
#
#   bash tools/test.sh [STAGE...]
#
#   native  the native build and every test of it
#   asan    the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    the thread tests under ThreadSanitizer: the module's instances on
#           several threads, and tonquill's stages side by side
#   fuzz    a short run of every fuzz target from its seed corpus (clang, libFuzzer)
#   win32   the Windows module and tonquill.exe, tested under Wine on a private
#           Xvfb (builds the native tree too, whose outputs they must match)
#   win64   the same for the hosts' x64 builds: the 64-bit module and
#           tonquill.exe, tested under wine64
#   debian13, debian-testing
#           the native build, its tests and the demo inside a root file system
#           of Debian 13 or of Debian testing (their FFmpeg and compilers),
#           made with mmdebstrap and kept in TONQUILL_RELEASE_ROOTS
#           (default /var/cache/tonquill/roots) for the next run
#
# With no stage named, all of them run, in that order. Every build treats a
# compiler warning as an error. Build trees go under build/ (override with
# TONQUILL_BUILD_ROOT).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds="${TONQUILL_BUILD_ROOT:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
all_stages=(native asan tsan fuzz win32 win64 debian13 debian-testing)
release_roots="${TONQUILL_RELEASE_ROOTS:-/var/cache/tonquill/roots}"

usage() {
  echo "usage: bash tools/test.sh [STAGE...]   stages: ${all_stages[*]} (all when none is named)" >&2
  exit 2
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  case " ${all_stages[*]} " in *" $stage "*) ;; *) usage ;; esac
done

step() { printf '\n== %s == (%ds since start)\n' "$*" "$SECONDS"; }

# Configures a build tree: warnings fail the build.
configure() {
  local tree="$1"
  shift
  cmake -S "$root" -B "$builds/$tree" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
}

build_native() {
  configure native -DCMAKE_BUILD_TYPE=Release
  cmake --build "$builds/native" -j "$jobs"
}

stage_native() {
  step "native build and tests"
  build_native
  ctest --test-dir "$builds/native" --output-on-failure -j "$jobs"
}

stage_asan() {
  step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  configure asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUILL_SANITIZE=ON
  cmake --build "$builds/asan" -j "$jobs"
  LSAN_OPTIONS="suppressions=$root/tests/support/leak-suppressions.txt:print_suppressions=0" \
    ctest --test-dir "$builds/asan" --output-on-failure -j "$jobs"
}

stage_tsan() {
  step "thread tests under ThreadSanitizer"
  configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONQUILL_SANITIZE_THREAD=ON
  cmake --build "$builds/tsan" -j "$jobs" --target thread_tests pipeline_tests
  # ThreadSanitizer's fixed memory layout clashes with the wide address
  # randomisation of some kernels; run without randomisation where allowed.
  local no_aslr=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan-suppressions.txt" \
    "${no_aslr[@]}" ctest --test-dir "$builds/tsan" --output-on-failure --no-tests=error -R '^Threads[A-Za-z]*\.'
}

stage_fuzz() {
  step "fuzzing under AddressSanitizer and UndefinedBehaviorSanitizer (libFuzzer)"
  CC=clang CXX=clang++ configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTONQUILL_FUZZ=ON
  cmake --build "$builds/fuzz" -j "$jobs"
  # A short run of every target from its seed corpus; any finding fails.
  ctest --test-dir "$builds/fuzz" --output-on-failure --no-tests=error -R '^fuzz\.'
}

xvfb_pid=""
wine_prefixes=()
stop_display() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  local prefix
  for prefix in "${wine_prefixes[@]}"; do WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; done
}

stage_win32() { windows_stage win32 i686-w64-mingw32; }
stage_win64() { windows_stage win64 x86_64-w64-mingw32; }

# The Windows build of one bitness (tree name, toolchain) and its tests
# under Wine, each tree with its own prefix.
windows_stage() {
  local tree="$1" toolchain="$2"
  step "Windows build ($tree) and tests under Wine"
  # The Windows tests compare their outputs with the native build's.
  build_native
  configure "$tree" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" \
    -DTONQUILL_NATIVE_BUILD_DIR="$builds/native"
  cmake --build "$builds/$tree" -j "$jobs"
  export TONQUILL_WINEPREFIX="$builds/$tree/wineprefix"
  wine_prefixes+=("$TONQUILL_WINEPREFIX")
  # The dialog tests need an X display: a private Xvfb, stopped on the way out.
  trap stop_display EXIT
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display number itself and reports it once it listens.
    local display_file
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || { echo "error: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
  fi
  ctest --test-dir "$builds/$tree" --output-on-failure
}

# The native stage and the demo, in a root file system of another release
# (tools/release-root.sh), building into build/<stage>; then the frames its
# tonquill gives for clips made here, which must be this machine's bytes.
in_release() {
  local stage="$1" suite="$2" frames="$root/tests/cli/release-frames.sh"
  step "native build, tests and demo on Debian $suite"
  build_native
  rm -rf "$builds/$stage/samples"
  bash "$frames" make "$builds/$stage/samples"
  bash "$root/tools/release-root.sh" "$suite" "$release_roots/$stage" "$builds/$stage" -- \
    env TONQUILL_BUILD_ROOT=/build TONQUILL_DEMO_DIR=/build/demo \
    bash -c 'bash tools/test.sh native && bash tools/demo.sh &&
      bash tests/cli/release-frames.sh hash /build/native/cli/tonquill /build/samples /build/frames.md5'
  bash "$frames" hash "$builds/native/cli/tonquill" "$builds/$stage/samples" "$builds/$stage/frames-here.md5"
  if ! diff -u --label "here (libavcodec $(pkg-config --modversion libavcodec))" --label "Debian $suite" \
    "$builds/$stage/frames-here.md5" "$builds/$stage/frames.md5"; then
    echo "error: tonquill on Debian $suite gives other frames than here for the clips above" >&2
    exit 1
  fi
}

stage_debian13() { in_release debian13 trixie; }
stage_debian_testing() { in_release debian-testing testing; }

step "dependencies"
if [ "${stages[*]}" = native ]; then
  bash "$root/tools/install-deps.sh" native
else
  bash "$root/tools/install-deps.sh"
fi

for stage in "${stages[@]}"; do "stage_${stage//-/_}"; done

step "passed: ${stages[*]}"
