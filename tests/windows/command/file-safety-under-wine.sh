#!/usr/bin/env bash
# tonquill.exe under Wine keeps the user's files: every name arrives whole
# (Unicode included, never mapped to a look-alike), the input and outputs are
# kept apart however they are spelt, write-protected outputs need --force,
# a symbolic link is followed, a path longer than Windows opens is refused,
# and "-" reads standard input and writes standard output. Each refusal is
# one line, a non-zero exit, and leaves the folder as it was.
# Usage: file-safety-under-wine.sh NATIVE_BUILD_DIR TONQUILL_EXE WORK_DIR WINE_ARCH
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-command-setup.sh" "$@"
failures=0
bad() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

size=16x12
head -c $((16 * 12 * 4 * 3)) /dev/urandom > clip.bgra
"$native" --quiet --size "$size" --boost 250 clip.bgra expected.bgra

# Runs tonquill.exe; its exit status, standard output and error go to
# status, out and err.
exe() {
  set +e
  wine_run "$exe" "$@" > out 2> err
  echo $? > status
  set -e
  tr -d '\r' < err > err.txt
}

# A refusal: non-zero exit, one line on standard error holding $1, and the
# folder unchanged.
expect_refusal() {
  local name="$1" message="$2"
  shift 2
  local before after
  before="$(ls -A | grep -v -x -e out -e err -e err.txt -e status | xargs -d '\n' md5sum --)"
  exe "$@"
  after="$(ls -A | grep -v -x -e out -e err -e err.txt -e status | xargs -d '\n' md5sum --)"
  [ "$(cat status)" != 0 ] || bad "$name: exit status 0"
  [ "$(wc -l < err.txt)" = 1 ] || bad "$name: not one line: $(cat err.txt)"
  grep -qF -- "$message" err.txt || bad "$name: message '$(cat err.txt)' lacks '$message'"
  [ "$before" = "$after" ] || bad "$name: the folder changed"
  echo "refused as it should be: $name"
}

expect_output() {
  local name="$1" file="$2"
  [ "$(cat status)" = 0 ] || bad "$name: exit $(cat status): $(cat err.txt)"
  cmp -s "$file" expected.bgra || bad "$name: $file is not the expected output"
  echo "written as it should be: $name"
}

# Unicode names: CJK read, fullwidth letters written beside the ASCII
# look-alike, which stays untouched.
cp clip.bgra 漢字.bgra
cp clip.bgra victim.bgra
exe --quiet --size "$size" --boost 250 漢字.bgra ｖｉｃｔｉｍ.bgra
expect_output "CJK input, fullwidth output" ｖｉｃｔｉｍ.bgra
cmp -s victim.bgra clip.bgra || bad "the look-alike victim.bgra was overwritten"

# Names that look like options or protocols.
cp clip.bgra ./-lead.bgra
exe --quiet --size "$size" --boost 250 -- -lead.bgra "out put's.bgra"
expect_output "names with a leading '-', a blank and a quote" "out put's.bgra"

# A name as long as the file system and Windows allow here (the full path,
# Z: and this folder included, at most 259 characters; 245 at most): the new
# file beside it still fits.
stem=$((256 - ${#PWD} - 5))
[ "$stem" -le 240 ] || stem=240
if [ "$stem" -ge 1 ]; then
  long="$(printf 'n%.0s' $(seq "$stem")).bgra"
  exe --quiet --size "$size" --boost 250 clip.bgra "$long"
  expect_output "a $((stem + 5))-byte output name" "$long"
  rm -f "$long"
fi

# The standard streams.
set +e
wine_run "$exe" --quiet --size "$size" --boost 250 - - < clip.bgra > streamed.bgra 2> err
status=$?
set -e
[ "$status" = 0 ] || bad "standard streams: exit $status: $(cat err)"
cmp -s streamed.bgra expected.bgra || bad "standard streams: not the expected output"
echo "written as it should be: standard input to standard output"

expect_refusal "digits outside ASCII" "not an integer" --size "$size" --config "Config(１,0,0)" clip.bgra o.bgra
expect_refusal "output is the input" "is the input file" --size "$size" clip.bgra clip.bgra
expect_refusal "output is the input in other letters" "is the input file" --size "$size" clip.bgra CLIP.BGRA
expect_refusal "output is the input by a path" "is the input file" --size "$size" clip.bgra ".\\clip.bgra"
cp clip.bgra protected.bgra
chmod 444 protected.bgra
expect_refusal "write-protected output" "write-protected; add --force" --size "$size" clip.bgra protected.bgra

exe --quiet --force --size "$size" --boost 250 clip.bgra protected.bgra
expect_output "write-protected output with --force" protected.bgra
[ ! -w protected.bgra ] || [ "$(id -u)" = 0 ] || bad "--force left protected.bgra writable"
[ "$(stat -c %a protected.bgra)" = 444 ] || bad "--force changed protected.bgra's permissions to $(stat -c %a protected.bgra)"

# A symbolic link is followed: its target gets the frames, the link stays.
echo old > target.bgra
ln -s target.bgra link.bgra
exe --quiet --size "$size" --boost 250 clip.bgra link.bgra
expect_output "a symbolic link as output" target.bgra
[ -L link.bgra ] || bad "the symbolic link link.bgra was replaced by a file"
rm -f link.bgra target.bgra

# A path longer than Windows opens is refused before any work, with nothing
# left in its folder.
deep="$(printf 'd%.0s' $(seq 120))"
mkdir -p "$deep/$deep"
exe --quiet --size "$size" clip.bgra "$deep/$deep/$(printf 'o%.0s' $(seq 30)).bgra"
[ "$(cat status)" != 0 ] || bad "a path over 260 characters: exit status 0"
grep -qF "more than the 259 Windows opens" err.txt || bad "a path over 260 characters: $(cat err.txt)"
[ -z "$(ls -A "$deep/$deep")" ] || bad "a path over 260 characters left $(ls -A "$deep/$deep")"
rm -rf "$deep"
echo "refused as it should be: a path over 260 characters"

leftovers="$(ls -A | grep '^\.tonquill' || true)"
[ -z "$leftovers" ] || bad "hidden files left behind: $leftovers"
if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all file-safety checks passed under Wine"
