#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this
# machine lacks. Safe to run again: it installs only missing packages.
#   install-deps.sh          everything the test command needs
#   install-deps.sh native   only what the native build and tonquill need
#   install-deps.sh --list [native]   names those packages, one a line, and
#                                     installs nothing
set -euo pipefail

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # tonquill reads and writes clips through FFmpeg's libraries; the tests
  # make and inspect clips with the ffmpeg and ffprobe programs
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  # a test holds every function of tonquill's code to a cyclomatic complexity
  # of 15 at most, as pmccabe counts it
  pmccabe
  # a test renders the installed manual page as man does
  groff-base
  # the file-safety tests: access control lists to keep, and an NTFS file
  # system (through FUSE) without unnamed files
  acl ntfs-3g
)
if [ "${1:-all}" != native ]; then
  packages+=(
    # the 32-bit Windows build and its tests under Wine, with an X display for the dialog
    g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb xauth
    # the 64-bit Windows build and its tests under wine64
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
    # GoogleTest's sources, built by the win32 tree for its test programs
    googletest
    # the fuzz targets: clang with libFuzzer and its sanitizer runtimes
    clang libclang-rt-14-dev
    # setarch, for ThreadSanitizer on kernels with wide address randomisation;
    # unshare, for the stages in other Debian releases
    util-linux
    # root file systems of other Debian releases, from Debian's registry
    mmdebstrap
  )
fi

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: missing packages (${missing[*]}) and not root; install them or run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
