#!/usr/bin/env bash
# tonquill against FFmpeg's normalize filter on this machine, side by side
# in one run, by wall time and peak memory (max RSS), with each command
# printed as it ran:
#
#   raw 1080p frames from a file to /dev/null;
#   a 1080p H.264 clip of 250 frames into FFV1, 4:2:0;
#   the same clip into H.264 with the same encoder settings;
#   peak memory over 100 and 1,000 frames (it must not grow with the clip).
#
# tonquill runs with its stages side by side (the default) and in turn
# (--threads 1); the ratios are of the default. To find the slowest stage,
# the decoding and the encoding are also timed alone, by ffmpeg with no
# filter. The clips are synthetic (FFmpeg's testsrc2, dimmed, so that the
# filter has work to do); every run is the best of `runs`.
#   tools/measure-pipeline.sh [native build dir, default build/native] [runs, default 3]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/native}"
runs="${2:-3}"
tonquill="$build/cli/tonquill"
command -v ffmpeg >/dev/null || { echo "error: ffmpeg is needed for the comparison" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "error: /usr/bin/time (GNU time) is needed for max RSS" >&2; exit 1; }
[ -x "$tonquill" ] || { echo "error: $tonquill is not built (cmake --build $build --target tonquill)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dim="testsrc2=size=1920x1080:rate=25,eq=contrast=0.5:brightness=-0.2"

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "ffmpeg: $(ffmpeg -hide_banner -version | head -1)"
echo "tonquill: $("$tonquill" --version)"
echo "each figure: the best wall time of $runs runs with its CPU time (all threads), and the largest max RSS"
echo

# Makes the inputs (not timed).
ffmpeg -v error -nostdin -f lavfi -i "$dim" -frames:v 100 -pix_fmt bgra -f rawvideo "$work/frames.bgra"
ffmpeg -v error -nostdin -f lavfi -i "$dim" -frames:v 250 -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p \
  "$work/clip.mp4"
ffmpeg -v error -nostdin -f lavfi -i "$dim" -frames:v 1000 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  "$work/long.mp4"
ffmpeg -v error -nostdin -i "$work/long.mp4" -frames:v 100 -c copy "$work/short.mp4"

# Runs a command `runs` times; prints "seconds cpu_seconds maxrss_kib": the
# best wall time with that run's CPU time (user and system, all threads),
# and the largest RSS of all runs.
measure() {
  local best="" cpu="" rss=0 line t c m
  for _ in $(seq "$runs"); do
    rm -f "$work"/out.*
    line="$(/usr/bin/time -f '%e %U %S %M' "$@" 2>&1 >/dev/null | tail -1)"
    read -r t u s m <<<"$line"
    c="$(awk -v u="$u" -v s="$s" 'BEGIN{print u + s}')"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best="$t"; cpu="$c"; fi
    [ "$m" -gt "$rss" ] && rss="$m"
  done
  echo "$best $cpu $rss"
}

# show LABEL FRAMES COMMAND...: runs it and prints its figures and the command.
declare -A seconds peak
show() {
  local label="$1" frames="$2"
  shift 2
  local t c m
  read -r t c m <<<"$(measure "$@")"
  seconds[$label]="$t"
  peak[$label]="$m"
  awk -v l="$label" -v f="$frames" -v t="$t" -v c="$c" -v m="$m" \
    'BEGIN{printf "%-30s %7.2f s %7.1f ms/frame  CPU %6.2f s  max RSS %5d MiB\n", l, t, 1000*t/f, c, m/1024}'
  echo "    \$ ${*/#$work\//}" | sed "s|$work/||g; s|$tonquill|tonquill|g"
}

ratio() {  # LABEL A B [TARGET]
  awk -v l="$1" -v a="${seconds[$2]}" -v b="${seconds[$3]}" -v target="${4:-}" \
    'BEGIN{r=a/b; printf "%-40s %.2f", l, r
           if (target != "") printf " (target at most %s): %s", target, (r <= target+0 ? "met" : "not met")
           printf "\n"}'
}

echo "== raw 1080p frames (100) to /dev/null"
show "tonquill" 100 "$tonquill" --quiet --size 1920x1080 "$work/frames.bgra" /dev/null
show "tonquill --threads 1" 100 "$tonquill" --quiet --threads 1 --size 1920x1080 "$work/frames.bgra" /dev/null
show "ffmpeg -vf normalize" 100 ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s 1920x1080 \
  -i "$work/frames.bgra" -vf normalize -f rawvideo /dev/null
show "ffmpeg, no filter" 100 ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s 1920x1080 \
  -i "$work/frames.bgra" -f rawvideo /dev/null
echo

echo "== 1080p H.264, 250 frames, into FFV1 (4:2:0)"
show "tonquill ffv1" 250 "$tonquill" --quiet --video-codec ffv1 "$work/clip.mp4" "$work/out.mkv"
show "tonquill ffv1 --threads 1" 250 "$tonquill" --quiet --threads 1 --video-codec ffv1 "$work/clip.mp4" \
  "$work/out.mkv"
show "ffmpeg normalize ffv1" 250 ffmpeg -v error -nostdin -y -i "$work/clip.mp4" -vf normalize,format=yuv420p \
  -c:v ffv1 "$work/out.mkv"
show "decoding alone" 250 ffmpeg -v error -nostdin -y -i "$work/clip.mp4" -f null -
show "decoding, to bgra" 250 ffmpeg -v error -nostdin -y -i "$work/clip.mp4" -pix_fmt bgra -f null -
show "decoding and ffv1, no filter" 250 ffmpeg -v error -nostdin -y -i "$work/clip.mp4" -c:v ffv1 "$work/out.mkv"
echo

echo "== the same clip into H.264 (crf=18, preset=medium)"
show "tonquill h264" 250 "$tonquill" --quiet --video-codec libx264 --video-options crf=18:preset=medium \
  "$work/clip.mp4" "$work/out.mkv"
show "tonquill h264 --threads 1" 250 "$tonquill" --quiet --threads 1 --video-codec libx264 \
  --video-options crf=18:preset=medium "$work/clip.mp4" "$work/out.mkv"
show "ffmpeg normalize h264" 250 ffmpeg -v error -nostdin -y -i "$work/clip.mp4" -vf normalize,format=yuv420p \
  -c:v libx264 -crf 18 -preset medium "$work/out.mkv"
echo

echo "== peak memory by clip length (1080p H.264 into raw frames to /dev/null)"
show "tonquill, 100 frames" 100 "$tonquill" --quiet "$work/short.mp4" /dev/null
show "tonquill, 1000 frames" 1000 "$tonquill" --quiet "$work/long.mp4" /dev/null
echo

echo "== ratios (tonquill with its default threads / ffmpeg)"
ratio "raw frames, per frame" "tonquill" "ffmpeg -vf normalize" 0.35
ratio "into FFV1" "tonquill ffv1" "ffmpeg normalize ffv1" 0.6
ratio "into H.264" "tonquill h264" "ffmpeg normalize h264" 1.0
echo "== ratios of tonquill's stages side by side to the same in turn (--threads 1)"
ratio "raw frames" "tonquill" "tonquill --threads 1"
ratio "into FFV1" "tonquill ffv1" "tonquill ffv1 --threads 1"
ratio "into H.264" "tonquill h264" "tonquill h264 --threads 1"
awk -v a="${peak["tonquill, 1000 frames"]}" -v b="${peak["tonquill, 100 frames"]}" \
  'BEGIN{printf "%-40s %.2f\n", "max RSS, 1000 frames / 100 frames", a/b}'
