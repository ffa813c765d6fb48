#!/usr/bin/env bash
# The project's test command: installs what it needs, builds, and runs every
# test. Build trees go under build/ (override with TONQUILL_BUILD_ROOT).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds="${TONQUILL_BUILD_ROOT:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

step() { printf '\n== %s ==\n' "$*"; }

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

step "all tests passed"
