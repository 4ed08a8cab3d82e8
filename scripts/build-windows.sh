#!/usr/bin/env bash
# Cross-builds kyvaprog.exe for 64-bit Windows with Debian's mingw-w64 into
# build-windows/, installing what it needs first. The last line printed is
# the path of kyvaprog.exe. scripts/test-windows.sh runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# The cross compiler with POSIX threads (std::thread), GoogleTest's sources
# for the cross-built tests, Wine to run them, socat for their COM pair,
# Xvfb for the window test.
. scripts/debian-packages.sh
mapfile -t packages < <(debian_packages windows)
install_missing "${packages[@]}"

build=build-windows
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  "${launcher[@]}" >&2
cmake --build "$build" -j"${KYVA_JOBS:-$(nproc)}" >&2

echo "$PWD/$build/app/kyvaprog.exe"
