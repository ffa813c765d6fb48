#!/usr/bin/env bash
# tonquill.exe under Wine against the native tonquill: the same raw clip with
# the same settings must come out byte for byte the same.
# Usage: compare-with-native.sh NATIVE_BUILD_DIR TONQUILL_EXE WORK_DIR WINE_ARCH
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-command-setup.sh" "$@"
# Odd sides, dim and flat content, a few frames: a generated clip of our own.
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=98x62:rate=5:duration=1,eq=contrast=0.5:brightness=-0.2,format=bgra,crop=97:61:0:0" \
  -f rawvideo -pix_fmt bgra clip.bgra

name="$(wine_run "$exe" --version | tr -d '\r')"
if [ "$name" != "Tonquill and Contrast (1.0)" ]; then
  echo "error: tonquill.exe --version printed '$name'" >&2
  exit 1
fi

for settings in "--boost 0" "--boost 300" "--config Config(120,30,280)" "--focus 450 --colour-weighting -20"; do
  # shellcheck disable=SC2086 # the settings are separate words
  "$native" --quiet --size 97x61 $settings clip.bgra native.bgra
  # shellcheck disable=SC2086
  wine_run "$exe" --quiet --size 97x61 $settings clip.bgra windows.bgra
  if ! cmp native.bgra windows.bgra; then
    echo "error: tonquill.exe and the native tonquill differ with $settings" >&2
    exit 1
  fi
  echo "same $(stat -c %s native.bgra) bytes with $settings"
done
