# Sourced by the scripts that run tonquill.exe under Wine beside the native
# command, with their arguments NATIVE_BUILD_DIR TONQUILL_EXE WORK_DIR: sets
# native (the native tonquill), exe, wine_run (tools/wine-run.sh), and makes
# WORK_DIR afresh as the current folder.
native_dir="$1" exe="$2" work="$3"
native="$native_dir/cli/tonquill"
if [ -z "$native_dir" ] || [ ! -x "$native" ]; then
  echo "error: no native tonquill at '$native': configure this tree with" \
       "-DTONQUILL_NATIVE_BUILD_DIR=<native build tree> and build that tree first" >&2
  exit 1
fi
wine_run="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/tools/wine-run.sh"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
