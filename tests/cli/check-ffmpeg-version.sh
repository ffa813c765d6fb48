#!/usr/bin/env bash
# The build's check of FFmpeg's version, configured against pkg-config
# descriptions of other versions' libraries: each older than 5.1 stops the
# configuration with one line naming the library found and the oldest taken;
# 5.1 itself passes.
#   check-ffmpeg-version.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir="$1" work="$2"

failures=0
# versions: libavformat libavcodec libswscale libswresample libavutil
check() {
  local release="$1" expected="$2" versions=($3)
  local names=(libavformat libavcodec libswscale libswresample libavutil)
  local pc="$work/$release/pkgconfig" build="$work/$release/build"
  rm -rf "$work/$release"
  mkdir -p "$pc"
  for i in "${!names[@]}"; do
    printf 'Name: %s\nDescription: FFmpeg %s\nVersion: %s\nLibs: -l%s\nCflags:\n' \
      "${names[$i]}" "$release" "${versions[$i]}" "${names[$i]#lib}" >"$pc/${names[$i]}.pc"
  done
  local output status=0
  output="$(PKG_CONFIG_LIBDIR="$pc" PKG_CONFIG_PATH= cmake -S "$source_dir" -B "$build" 2>&1)" || status=$?
  if [ -z "$expected" ]; then
    [ "$status" -eq 0 ] && return
    echo "FAIL: FFmpeg $release is refused:"
  else
    [ "$status" -ne 0 ] && grep -qxF "   $expected" <<<"$output" && return
    echo "FAIL: FFmpeg $release does not stop with \"$expected\" (status $status):"
  fi
  printf '%s\n' "$output"
  failures=$((failures + 1))
}

check 4.4 "tonquill needs FFmpeg 5.1 or later (libavformat 59.27.100); found libavformat 58.76.100" \
  "58.76.100 58.134.100 5.9.100 3.9.100 56.70.100"
check 5.0 "tonquill needs FFmpeg 5.1 or later (libavformat 59.27.100); found libavformat 59.16.100" \
  "59.16.100 59.18.100 6.4.100 4.3.100 57.17.100"
# A 5.1 whose libavcodec is older than the release's: each library is checked.
check 5.1-mixed "tonquill needs FFmpeg 5.1 or later (libavcodec 59.37.100); found libavcodec 59.18.100" \
  "59.27.100 59.18.100 6.7.100 4.7.100 57.28.100"
check 5.1 "" "59.27.100 59.37.100 6.7.100 4.7.100 57.28.100"
check 7.1 "" "61.7.100 61.19.101 8.3.100 5.3.100 59.39.100"

exit $((failures > 0))
