#!/usr/bin/env bash
# CI's check of the Debian packages: builds them from a clean copy of the
# tree (scripts/package.sh), runs lintian, measures what installing
# kyvaprog and kyvaprog-gtk pulls into a minimal system, installs kyvaprog
# and kyvasim with apt-get and checks that the terminal program is whole
# without the window, runs the installed kyvaprog with its built-in image
# against the installed kyvasim, renders the man pages, loads the bash
# completion, adds kyvaprog-gtk and checks the window module and the
# AppStream data, then purges all three and checks that none of their files
# remain. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
packages=(kyvaprog kyvaprog-gtk kyvasim)
step() { echo "== $*"; }
die() {
  echo "FAIL: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

. scripts/debian-packages.sh
mapfile -t tools < <(debian_packages package)
install_missing "${tools[@]}"

# What installing DEB... adds to a minimal system: the packages of priority
# required, the essential ones and what they depend on, taken from this
# system's dpkg database. apt-get plans the install against that database
# alone and installs nothing; the sizes are the packages' Installed-Size.
minimal_status() {
  local base closure installed
  base=$(dpkg-query -W -f='${Package} ${Priority} ${Essential} ${db:Status-Status}\n' |
    awk '$NF == "installed" && ($2 == "required" || $3 == "yes") {print $1}')
  # shellcheck disable=SC2086 # one word per package
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances $base 2>/dev/null | grep -v '^[ <]' | sort -u)
  # shellcheck disable=SC2086
  # (dpkg-query fails for the names it does not know, and lists the others)
  installed=$({ dpkg-query -W -f='${db:Status-Status} ${Package}\n' $closure 2>/dev/null || true; } |
    awk '$1 == "installed" {print $2}' | sort -u)
  # shellcheck disable=SC2086
  dpkg -s $installed
}
footprint() {
  local plan deb own=() pairs=() name version kib=0
  plan=$(apt-get -s -o Dir::State::status="$tmp/minimal.status" install --no-install-recommends "$@" |
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p')
  # The packages given as files count with their own size; apt knows the rest.
  for deb in "$@"; do
    own+=("$(dpkg-deb -f "$deb" Package)")
    kib=$((kib + $(dpkg-deb -f "$deb" Installed-Size)))
  done
  while read -r name version; do
    [[ " ${own[*]} " == *" $name "* ]] || pairs+=("$name=$version")
  done <<<"$plan"
  if [ ${#pairs[@]} -gt 0 ]; then
    kib=$((kib + $(apt-cache show --no-all-versions "${pairs[@]}" |
      awk '/^Installed-Size:/ {sum += $2} END {print sum + 0}')))
  fi
  echo "$(grep -c . <<<"$plan" || true) packages, $((kib / 1024)) MiB installed"
}

step "build"
scripts/package.sh
version=$(dpkg-parsechangelog -S Version)
out=build-deb
# The image that the package build embedded (debian/rules builds in debian/build).
image="$out/kyvaprog-$version/debian/build/app/sample_image.bin"
[ -f "$image" ] || die "the build's built-in image is not at $image"

step "lintian"
lintian --fail-on error --display-info "$out/kyvaprog_${version}_"*.changes

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

step "what kyvaprog needs"
deb() { echo "$PWD/$out/${1}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"; }
gui_libraries='libgtk|libwebkit|libgdk|libx11|libwayland|libcairo|libpango|libglib'
depends=$(dpkg-deb -f "$(deb kyvaprog)" Depends)
echo "kyvaprog Depends: $depends"
! grep -qiE "$gui_libraries" <<<"$depends" || die "kyvaprog depends on a GUI library: $depends"
minimal_status >"$tmp/minimal.status"
echo "minimal system: $(grep -c '^Package:' "$tmp/minimal.status") packages"
echo "footprint of kyvaprog: $(footprint "$(deb kyvaprog)")"
echo "footprint of kyvaprog-gtk: $(footprint "$(deb kyvaprog)" "$(deb kyvaprog-gtk)")"

step "install"
for p in "${packages[@]}"; do
  if installed "$p"; then
    echo "purging the $p installed before"
    $SUDO apt-get purge -y -qq "$p"
  fi
done
# The terminal program alone first: the window comes later.
$SUDO apt-get install -y -qq --no-install-recommends "$(deb kyvaprog)" "$(deb kyvasim)"
for p in kyvaprog kyvasim; do
  dpkg -L "$p" >"$tmp/$p.files"
done
[ "$(dpkg-query -W -f='${Version}' kyvaprog)" = "$version" ] || die "dpkg -s kyvaprog is not $version"
[ "$(/usr/bin/kyvaprog --version | head -n 1)" = "kyvaprog $version" ] ||
  die "kyvaprog --version is not $version"
/usr/bin/kyvaprog --version | grep -q "^License MIT" || die "kyvaprog --version names no licence"
grep -q '^License: Expat' /usr/share/doc/kyvaprog/copyright || die "the copyright file names no Expat licence"
grep -qx /lib/udev/rules.d/60-kyvaprog.rules "$tmp/kyvaprog.files" || die "no udev rule in kyvaprog"
! grep -qE 'kyvaprog-gui|\.desktop$|metainfo' "$tmp/kyvaprog.files" || die "kyvaprog carries the window"
if ldd /usr/bin/kyvaprog | grep -qiE "$gui_libraries"; then
  die "kyvaprog links a GUI library: $(ldd /usr/bin/kyvaprog | grep -iE "$gui_libraries")"
fi
# A display without the window package: the terminal, and where the window is.
said=$(DISPLAY=:99999 /usr/bin/kyvaprog /nonexistent/tty 2>&1 >/dev/null) || true
[[ $said == *"the window comes with the package kyvaprog-gtk"* ]] ||
  die "without kyvaprog-gtk the program does not say where the window is: $said"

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
# The sections each page must render, one a line.
sections() {
  case $1 in
  kyvaprog) printf '%s\n' OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES ;;
  kyvasim) printf '%s\n' OPTIONS "EXIT STATUS" EXAMPLES ;;
  esac
}
for p in kyvaprog kyvasim; do
  page=$(grep "/man1/$p.1" "$tmp/$p.files") || die "no man page in $p"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/$p.txt")
  [ -z "$warnings" ] || die "man $page: $warnings"
  while read -r section; do
    grep -q "^$section" "$tmp/$p.txt" || die "man $page renders no $section"
  done < <(sections "$p")
done
for word in NO_COLOR TERM=dumb 60-kyvaprog.rules; do
  grep -q -- "$word" "$tmp/kyvaprog.txt" || die "man kyvaprog does not mention $word"
done

step "bash completion"
bash --norc --noprofile tests/install/completion_test.sh \
  /usr/share/bash-completion/completions/kyvaprog /usr/bin/kyvaprog ||
  die "the installed bash completion does not load or complete"

step "the window package"
$SUDO apt-get install -y -qq --no-install-recommends "$(deb kyvaprog-gtk)"
dpkg -L kyvaprog-gtk >"$tmp/kyvaprog-gtk.files"
grep -q '/usr/lib/kyvaprog/kyvaprog-gui.so$' "$tmp/kyvaprog-gtk.files" || die "no window module in kyvaprog-gtk"
# A display that cannot be opened: the program loads its window module and
# uses the terminal; it says "no window" only when the module cannot load.
said=$(DISPLAY=:99999 /usr/bin/kyvaprog /nonexistent/tty 2>&1 >/dev/null) || true
[[ $said != *"no window"* ]] || die "the installed program misses its window module: $said"
metainfo=$(grep '/usr/share/metainfo/.*\.metainfo\.xml$' "$tmp/kyvaprog-gtk.files") ||
  die "no AppStream metadata in kyvaprog-gtk"
appstreamcli validate --pedantic --no-net "$metainfo" || die "appstreamcli rejects $metainfo"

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
