#!/usr/bin/env bash
# CI's check of the Debian packages: builds them from a clean copy of the
# tree (scripts/package.sh), runs lintian, installs both with apt-get, runs
# the installed kyvaprog with its built-in image against the installed
# kyvasim, renders the man pages, loads the bash completion, then purges
# both and checks that none of their files remain. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
packages=(kyvaprog kyvasim)
step() { echo "== $*"; }
die() {
  echo "FAIL: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

if ! command -v lintian >/dev/null || ! command -v man >/dev/null; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends lintian man-db
fi

step "build"
scripts/package.sh
version=$(dpkg-parsechangelog -S Version)
out=build-deb
# The image that the package build embedded (debian/rules builds in debian/build).
image="$out/kyvaprog-$version/debian/build/app/sample_image.bin"
[ -f "$image" ] || die "the build's built-in image is not at $image"

step "lintian"
lintian --fail-on error --display-info "$out/kyvaprog_${version}_"*.changes

step "install"
for p in "${packages[@]}"; do
  if installed "$p"; then
    echo "purging the $p installed before"
    $SUDO apt-get purge -y -qq "$p"
  fi
done
(cd "$out" && $SUDO apt-get install -y -qq --no-install-recommends \
  ./kyvaprog_"${version}"_*.deb ./kyvasim_"${version}"_*.deb)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for p in "${packages[@]}"; do
  dpkg -L "$p" >"$tmp/$p.files"
done
[ "$(dpkg-query -W -f='${Version}' kyvaprog)" = "$version" ] || die "dpkg -s kyvaprog is not $version"
[ "$(/usr/bin/kyvaprog --version)" = "kyvaprog $version" ] || die "kyvaprog --version is not $version"
grep -qx /lib/udev/rules.d/60-kyvaprog.rules "$tmp/kyvaprog.files" || die "no udev rule in kyvaprog"
# A display that cannot be opened: the program loads its window module and
# uses the terminal; it says "no window" only when the module cannot load.
said=$(DISPLAY=:99999 /usr/bin/kyvaprog /nonexistent/tty 2>&1 >/dev/null) || true
[[ $said != *"no window"* ]] || die "the installed program misses its window module: $said"

step "update the installed simulator with the installed program"
coproc SIM { exec /usr/bin/kyvasim --once --image-out "$tmp/received.bin"; }
# shellcheck disable=SC2153 # coproc sets SIM_PID
sim_pid=$SIM_PID
read -r _ pty <&"${SIM[0]}"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 300 /usr/bin/kyvaprog --console "$pty" >"$tmp/update.log" 2>&1 ||
  status=$?
wait "$sim_pid" || true
tail -n 3 "$tmp/update.log"
[ "$status" -eq 0 ] || die "kyvaprog ended with $status"
cmp "$image" "$tmp/received.bin" || die "the simulator did not receive the built-in image"

step "man pages"
for p in "${packages[@]}"; do
  page=$(grep "/man1/$p.1" "$tmp/$p.files") || die "no man page in $p"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/$p.txt")
  [ -z "$warnings" ] || die "man $page: $warnings"
  grep -q '^EXAMPLES' "$tmp/$p.txt" || die "man $page renders no EXAMPLES"
done

step "bash completion"
bash --norc --noprofile tests/install/completion_test.sh \
  /usr/share/bash-completion/completions/kyvaprog /usr/bin/kyvaprog ||
  die "the installed bash completion does not load or complete"

step "purge"
$SUDO apt-get purge -y -qq "${packages[@]}"
for p in "${packages[@]}"; do
  ! installed "$p" || die "$p is still installed"
  while read -r path; do
    if [ "$path" = "/." ]; then
      continue
    elif [ -d "$path" ]; then
      dpkg -S "$path" >/dev/null 2>&1 || die "left behind: the directory $path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
      die "left behind: $path"
    fi
  done <"$tmp/$p.files"
done
echo "packages built, checked, installed, run and purged: $version"
