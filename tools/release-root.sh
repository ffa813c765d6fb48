#!/usr/bin/env bash
# Runs a command inside a root file system of another Debian release, made
# from Debian's package registry with mmdebstrap, with this source tree and a
# build tree mounted in it:
#
#   bash tools/release-root.sh SUITE ROOT BUILD -- COMMAND...
#
#   SUITE   the release as the registry names it (trixie, testing, ...)
#   ROOT    where the root file system is kept; made when it is missing, and
#           kept for the next run (remove it to have it made afresh)
#   BUILD   a folder of this machine, seen inside as /build
#
# Inside, the source tree is /src (read-only), and the command runs as root
# with a plain environment (CI is passed on). The root holds
# the packages that `tools/install-deps.sh native` names; a kept root gets
# those it lacks before the command runs.
#
# The mounts are made in a mount namespace of their own, which ends with the
# command: nothing stays mounted on this machine, whether the command passes,
# fails or is killed. Needs root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_tree="$(cd "$here/.." && pwd)"

usage() {
  echo "usage: bash tools/release-root.sh SUITE ROOT BUILD -- COMMAND..." >&2
  exit 2
}
[ $# -ge 5 ] && [ "$4" = -- ] || usage
suite="$1" rootfs="$2" build="$3"
shift 4

if [ "$(id -u)" -ne 0 ]; then
  echo "error: a root file system of Debian $suite is made and entered as root" >&2
  exit 1
fi

# The registry's index for testing is renewed every few days and may be
# seen past its validity date by a mirror that lags; the released suites'
# indices are checked as usual.
apt_options=()
if [ "$suite" = testing ] || [ "$suite" = unstable ] || [ "$suite" = sid ]; then
  apt_options=(--aptopt='Acquire::Check-Valid-Until "false"')
fi

make_root() {
  local packages partial="$rootfs.partial"
  packages="$(bash "$here/install-deps.sh" --list native | tr '\n' ',')"
  echo "making a root file system of Debian $suite in $rootfs"
  # Made aside and renamed when whole, so that an interrupted run leaves no
  # root that looks ready.
  rm -rf "$partial"
  mkdir -p "$(dirname "$rootfs")"
  mmdebstrap --quiet --variant=apt "${apt_options[@]}" --include="${packages%,}" \
    "$suite" "$partial" http://deb.debian.org/debian
  mv "$partial" "$rootfs"
}

[ -d "$rootfs" ] || make_root
mkdir -p "$build"
# The root's name lookups are this machine's, for apt-get in a kept root.
cp -L /etc/resolv.conf "$rootfs/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$rootfs/src" "$rootfs/build"

environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
  DEBIAN_FRONTEND=noninteractive)
[ -z "${CI:-}" ] || environment+=("CI=$CI")

# shellcheck disable=SC2016  # expanded by the inner shell
unshare --mount --propagation private -- bash -c '
  set -euo pipefail
  rootfs="$1" source_tree="$2" build="$3"
  shift 3
  mount --bind "$source_tree" "$rootfs/src"
  mount -o remount,bind,ro "$rootfs/src"
  mount --bind "$build" "$rootfs/build"
  mount -t proc proc "$rootfs/proc"
  mount --bind /dev "$rootfs/dev"
  mount --bind /dev/pts "$rootfs/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$rootfs/dev/shm"
  exec chroot "$rootfs" "$@"
' release-root "$rootfs" "$source_tree" "$build" \
  /usr/bin/env -i "${environment[@]}" bash -c 'bash /src/tools/install-deps.sh native && cd /src && exec "$@"' \
  release-command "$@"
