#!/usr/bin/env bash
# The frames tonquill gives for the same clips must be the same bytes with
# every FFmpeg it builds with. Two steps, one on each side:
#
#   release-frames.sh make SAMPLES        clips made by this machine's ffmpeg
#   release-frames.sh hash TONQUILL SAMPLES HASHES
#                                         each clip corrected into raw frames
#                                         by TONQUILL, and their MD5s
#
# The clips are made once and hashed by each build; the lists must be equal.
set -euo pipefail

make_samples() {
  local samples="$1"
  mkdir -p "$samples"
  local ff=(ffmpeg -hide_banner -v error -nostdin -y)
  # 4:2:0 H.264 tagged BT.709, 4:4:4 at 10 bits and odd sides, untagged
  # standard definition, and RGB with alpha: each converted by swscale its
  # own way.
  "${ff[@]}" -f lavfi -i "mandelbrot=size=384x216:rate=25,trim=duration=0.6,eq=contrast=0.45:brightness=-0.2" \
    -vf setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv \
    -c:v libx264 -crf 18 -pix_fmt yuv420p -colorspace bt709 "$samples/bt709.mp4"
  "${ff[@]}" -f lavfi -i "testsrc2=size=97x61:rate=5:duration=1" -c:v ffv1 -pix_fmt yuv444p10le "$samples/odd-10bit.mkv"
  "${ff[@]}" -f lavfi -i "smptebars=size=320x240:rate=5:duration=0.6" -c:v libx264 -pix_fmt yuv422p "$samples/sd-422.mkv"
  "${ff[@]}" -f lavfi -i "testsrc2=size=64x48,format=rgba" -frames:v 1 "$samples/alpha.png"
}

hash_frames() {
  local tonquill="$1" samples="$2" hashes="$3" work
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  : >"$hashes.partial"
  for clip in "$samples"/*; do
    local name="${clip##*/}"
    "$tonquill" --quiet --boost 300 "$clip" "$work/$name.bgra"
    echo "$(md5sum <"$work/$name.bgra" | cut -d' ' -f1)  $name" >>"$hashes.partial"
  done
  mv "$hashes.partial" "$hashes"
}

case "${1:-}" in
  make) make_samples "$2" ;;
  hash) hash_frames "$2" "$3" "$4" ;;
  *) echo "usage: release-frames.sh make SAMPLES | hash TONQUILL SAMPLES HASHES" >&2; exit 2 ;;
esac
