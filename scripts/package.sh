#!/usr/bin/env bash
# Builds the Debian packages kyvaprog, kyvaprog-gtk and kyvasim the way
# Debian builds its own: installs the build and packaging tools of
# scripts/debian-packages.txt (dpkg-checkbuilddeps then holds the list to
# debian/control's Build-Depends), copies the sources (without build trees)
# to build-deb/kyvaprog-VERSION and runs dpkg-buildpackage there. The last lines printed are the paths of the .deb
# files, which land in build-deb/.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/debian-packages.sh
mapfile -t packages < <(debian_packages build package)
install_missing "${packages[@]}"
# What debian/control asks for must be what the list gave.
dpkg-checkbuilddeps

version=$(dpkg-parsechangelog -S Version)
out=build-deb
src="$out/kyvaprog-$version"
rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What git tracks or would track, as it stands in the tree now.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$src"
fi

# A compiler cache, where there is one, through the environment, so that
# debian/rules stays as a distribution builds it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
(cd "$src" && dpkg-buildpackage -us -uc -b -J"$(nproc)")

changes="$out/kyvaprog_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).changes"
sed -n '/^Files:/,/^[^ ]/s/^ .* \([^ ]*\.deb\)$/\1/p' "$changes" | while read -r deb; do
  echo "$PWD/$out/$deb"
done
