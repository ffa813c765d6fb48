#!/usr/bin/env bash
# The README's main command: installs what it needs, builds tonquill, makes
# a short dim, low-contrast clip with ffmpeg's generated sources and corrects
# it with boost 300. Everything it makes goes to out/demo/ (override with
# TONQUILL_DEMO_DIR): dim.mp4, corrected.mp4 and before-after.png.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONQUILL_BUILD_ROOT:-$root/build}/native"
demo="${TONQUILL_DEMO_DIR:-$root/out/demo}"

bash "$root/tools/install-deps.sh" native
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target tonquill

mkdir -p "$demo"
# Four seconds of a zooming fractal, flattened and darkened, with a tone.
ffmpeg -hide_banner -v error -nostdin -y \
  -f lavfi -i "mandelbrot=size=384x216:rate=25,trim=duration=4,eq=contrast=0.45:brightness=-0.2:saturation=0.6" \
  -f lavfi -i "sine=frequency=220:duration=4" \
  -c:v libx264 -crf 18 -pix_fmt yuv420p -c:a aac -shortest "$demo/dim.mp4"

"$build/cli/tonquill" --boost 300 --preview "$demo/before-after.png" "$demo/dim.mp4" "$demo/corrected.mp4"

echo "made $demo/dim.mp4, corrected it into $demo/corrected.mp4;"
echo "the middle frame before and after, with its tone curve: $demo/before-after.png"
