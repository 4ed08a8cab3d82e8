#!/usr/bin/env bash
# Cross-builds kyvaprog.exe for 64-bit Windows with Debian's mingw-w64 into
# build-windows/, installing what it needs first. The last line printed is
# the path of kyvaprog.exe. scripts/test-windows.sh runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# The cross compiler with POSIX threads (std::thread), GoogleTest's sources
# for the cross-built tests, Wine to run them, socat for their COM pair.
packages=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest
          wine wine64 socat)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

build=build-windows
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  "${launcher[@]}" >&2
cmake --build "$build" -j"${KYVA_JOBS:-$(nproc)}" >&2

echo "$PWD/$build/app/kyvaprog.exe"
