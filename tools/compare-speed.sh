#!/usr/bin/env bash
# Side-by-side speed on this machine, in one go: the engine's runProc as our
# stand-in host runs it (FilterInstance::run on the host's bitmaps, which
# answer the four histograms from one pass over the held frame) and its
# remapping alone, against FFmpeg's normalize filter (single-threaded, on the
# same synthetic content) and against a memcpy of the frame. Prints each
# figure and its ratio to the target; then every remapping kernel forced, and
# runProc with the AVX2 kernels forced; last, where the Windows trees are built
# beside the native one, the 32-bit and 64-bit modules under Wine side by side
# (each kernel, and runProc through Tonquill.vdf). CPU time throughout, so that
# other load on the machine weighs on both sides alike.
#   tools/compare-speed.sh [native build dir, default build/native]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/native}"
command -v ffmpeg >/dev/null || { echo "error: ffmpeg is needed for the comparison" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target engine_bench synthetic_clip >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

frames=12   # distinct frames in each clip
loops=4     # FFmpeg reads the clip this many extra times

# utime+stime of one FFmpeg run, as FFmpeg itself reports it (-benchmark).
ffmpeg_cpu() {  # size clip filter
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -stream_loop "$loops" \
    -f rawvideo -pix_fmt bgra -s "$1" -i "$2" -vf "$3" -f null - 2>&1 |
    sed -n 's/.*bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 + $2}'
}

# The smallest of three runs.
best_of_three() {
  local best="" t
  for _ in 1 2 3; do
    t="$(ffmpeg_cpu "$@")"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best="$t"; fi
  done
  echo "$best"
}

results="$work/ffmpeg.txt"
: >"$results"
for content in natural dark; do
  for size in 1920x1080 720x576; do
    w="${size%x*}"; h="${size#*x}"
    clip="$work/$content-$size.bgra"
    "$build/bench/synthetic_clip" "$content" "$w" "$h" "$frames" "$clip"
    null_cpu="$(best_of_three "$size" "$clip" null)"
    normalize_cpu="$(best_of_three "$size" "$clip" normalize=smoothing=0)"
    echo "$content $w $h $null_cpu $normalize_cpu $((frames * (loops + 1)))" >>"$results"
  done
done

"$build/bench/engine_bench" \
  --benchmark_filter='^(runProcFrame|runProcWithoutBitmapOperations|remapChosen|memcpyFrame|runProcForcedKernel)/|^remapFrame/w:1920/h:1080/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
  --benchmark_format=json --benchmark_out="$work/engine.json" --benchmark_out_format=json >/dev/null

python3 - "$results" "$work/engine.json" <<'PY'
import json, sys

ffmpeg = {}
for line in open(sys.argv[1]):
    content, w, h, null_cpu, norm_cpu, n = line.split()
    pixels = int(w) * int(h) * int(n)
    ffmpeg[(content, int(w), int(h))] = (float(norm_cpu) - float(null_cpu)) * 1e9 / pixels

engine = {}
kernel = "?"
# Each kernel forced, by name in remapPaths' order: remapping alone, and runProc.
forced_remap, forced_run = {}, {}
for b in json.load(open(sys.argv[2]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    kind, args = name.split("/", 1)
    fields = dict(a.split(":") for a in args.split("/"))
    content = "dark" if fields["dark"] == "1" else "natural"
    if kind == "remapChosen":
        kernel = b.get("label", "?")
    if kind == "remapFrame":
        forced_remap.setdefault(b.get("label", "?"), {})[content] = b["ns_per_pixel"]
        if fields["path"] != "-1":
            continue
        kind = "remapReference"
    if kind == "runProcForcedKernel":
        forced_run.setdefault(b.get("label", "?"), {})[content] = b["ns_per_pixel"]
        continue
    engine[(kind, content, int(fields["w"]), int(fields["h"]))] = b["ns_per_pixel"]

print(f"remapping kernel: {kernel}")
print("ns per pixel (CPU time); targets: runProc <= 0.35 x normalize, remapping <= 6 x memcpy\n")
print(f"{'frame':<20}{'normalize':>10}{'runProc':>9}{'ratio':>7}{'':>4}{'memcpy':>8}{'remap':>8}{'ratio':>7}")
failed = 0
for content in ("natural", "dark"):
    for w, h in ((1920, 1080), (720, 576)):
        norm = ffmpeg[(content, w, h)]
        run = engine[("runProcFrame", content, w, h)]
        copy = engine[("memcpyFrame", content, w, h)]
        remap = engine[("remapChosen", content, w, h)]
        r1, r2 = run / norm, remap / copy
        ok1, ok2 = r1 <= 0.35, r2 <= 6.0
        failed += (not ok1) + (not ok2)
        print(f"{f'{w}x{h} {content}':<20}{norm:>10.3f}{run:>9.3f}{r1:>7.2f}{'' if ok1 else ' !':<4}"
              f"{copy:>8.3f}{remap:>8.3f}{r2:>7.2f}{'' if ok2 else ' !'}")
for content in ("natural", "dark"):
    ref = engine[("remapReference", content, 1920, 1080)]
    fast = engine[("remapChosen", content, 1920, 1080)]
    print(f"\nscalar reference remapping, 1920x1080 {content}: {ref:.3f} ns per pixel ({ref / fast:.1f} x the kernel's time)", end="")
print()
# For a host whose bitmaps have no operations the module counts the four
# histograms itself, in one pass; shown, not held to a target.
for content in ("natural", "dark"):
    for w, h in ((1920, 1080), (720, 576)):
        own = engine[("runProcWithoutBitmapOperations", content, w, h)]
        norm = ffmpeg[(content, w, h)]
        print(f"\nrunProc, host without bitmap operations, {w}x{h} {content}: {own:.3f} ns per pixel "
              f"({own / norm:.2f} x normalize)", end="")
print()

# Every kernel of this build forced, 1920x1080; the AVX2 single-precision
# kernel, which processors with AVX2 and no AVX-512 run, is held to targets.
kernel_targets = {"AVX2 single": {"natural": 2.4, "dark": 2.7}}
print(f"\nremapping with each kernel forced, 1920x1080, ns per pixel; targets: AVX2 single <= 2.4 natural, <= 2.7 dark")
print(f"{'kernel':<28}{'natural':>9}{'':>3}{'dark':>9}")
for name, by_content in forced_remap.items():
    row = f"{name:<28}"
    for content in ("natural", "dark"):
        value = by_content.get(content)
        target = kernel_targets.get(name, {}).get(content)
        mark = "" if target is None or value is None or value <= target else " !"
        failed += mark != ""
        row += f"{value:>9.3f}{mark:<3}" if value is not None else f"{'-':>9}{'':<3}"
    print(row)

# runProc on the AVX2 paths (the double kernel before the single-precision
# one existed, and the single-precision one), with the stand-in host's
# histograms, against normalize.
print(f"\nrunProc with an AVX2 kernel forced, 1920x1080, ns per pixel; target: AVX2 single <= 0.6 x normalize")
print(f"{'kernel':<28}{'content':<9}{'normalize':>10}{'runProc':>9}{'ratio':>7}")
for name in ("AVX2", "AVX2 single"):
    for content in ("natural", "dark"):
        run = forced_run.get(name, {}).get(content)
        if run is None:
            print(f"{name:<28}{content:<9}{'(this processor lacks AVX2)':>26}")
            continue
        norm = ffmpeg[(content, 1920, 1080)]
        ratio = run / norm
        mark = " !" if name == "AVX2 single" and ratio > 0.6 else ""
        failed += mark != ""
        print(f"{name:<28}{content:<9}{norm:>10.3f}{run:>9.3f}{ratio:>7.2f}{mark}")
print(f"\n{'all targets met' if not failed else f'{failed} figure(s) over target (!)'}")
PY

# The Windows modules under Wine, side by side, where their trees are built
# (bash tools/test.sh win32 win64 builds them): each remapping kernel forced,
# from the engine library the module is built from, and runProc through
# Tonquill.vdf itself; the 64-bit figures' ratio to the 32-bit ones.
windows_figures=()
for tree in win32 win64; do
  dir="$(dirname "$build")/$tree"
  if [ ! -f "$dir/Tonquill.vdf" ]; then
    echo "$tree: not built, not timed (bash tools/test.sh $tree builds it)"
    continue
  fi
  cmake --build "$dir" -j 2 --target remap_kernel_times module_run_times >/dev/null
  export TONQUILL_WINEPREFIX="$dir/wineprefix"
  "$root/tools/wine-run.sh" "$tree" "$dir/bench/remap_kernel_times.exe" | tr -d '\r' >"$work/$tree-kernels.txt"
  (cd "$dir" && "$root/tools/wine-run.sh" "$tree" ./module_run_times.exe) | tr -d '\r' >"$work/$tree-runproc.txt"
  windows_figures+=("$tree")
done
if ((${#windows_figures[@]})); then
  python3 - "$work" "${windows_figures[@]}" <<'PY'
import sys

work, trees = sys.argv[1], sys.argv[2:]

def figures(path):
    """Rows of 'name ... natural dark [(chosen)]' as {name: (natural, dark)}."""
    rows = {}
    for line in list(open(path))[1:]:
        words = line.replace("(chosen)", "").split()
        if len(words) < 3:
            continue
        try:
            rows[" ".join(words[:-2])] = (float(words[-2]), float(words[-1]))
        except ValueError:
            rows[" ".join(words[:-2])] = None  # a kernel this processor lacks
    return rows

for kind, title in (("runproc", "runProc through Tonquill.vdf, Config(150, 150, 150)"),
                    ("kernels", "remapping, each kernel forced")):
    tables = {t: figures(f"{work}/{t}-{kind}.txt") for t in trees}
    names = list(dict.fromkeys(n for t in trees for n in tables[t]))
    print(f"\nunder Wine, {title}, 1920x1080, ns per pixel (CPU time)")
    print(f"{'':<28}" + "".join(f"{t + ' natural':>15}{t + ' dark':>12}" for t in trees) +
          (f"{'64/32 natural':>15}{'64/32 dark':>12}" if len(trees) == 2 else ""))
    for name in names:
        row = f"{name:<28}"
        values = [tables[t].get(name) for t in trees]
        for v in values:
            row += f"{v[0]:>15.3f}{v[1]:>12.3f}" if v else f"{'-':>15}{'-':>12}"
        if len(trees) == 2 and all(values):
            r = [values[1][i] / values[0][i] for i in (0, 1)]
            row += "".join(f"{x:>15.2f}" if i == 0 else f"{x:>12.2f}" for i, x in enumerate(r))
        print(row)
PY
fi
