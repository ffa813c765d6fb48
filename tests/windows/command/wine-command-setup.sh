# Sourced by the scripts that run tonquill.exe under Wine beside the native
# command, with their arguments NATIVE_BUILD_DIR TONQUILL_EXE WORK_DIR
# WINE_ARCH (win32 or win64, the tree's kind of Wine prefix): sets native
# (the native tonquill) and exe, defines wine_run (tools/wine-run.sh with the
# prefix's kind), and makes WORK_DIR afresh as the current folder.
native_dir="$1" exe="$2" work="$3" wine_arch="${4:-win32}"
native="$native_dir/cli/tonquill"
if [ -z "$native_dir" ] || [ ! -x "$native" ]; then
  echo "error: no native tonquill at '$native': configure this tree with" \
       "-DTONQUILL_NATIVE_BUILD_DIR=<native build tree> and build that tree first" >&2
  exit 1
fi
wine_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/tools/wine-run.sh"
wine_run() { "$wine_script" "$wine_arch" "$@"; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
