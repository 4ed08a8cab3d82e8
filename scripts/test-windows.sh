#!/usr/bin/env bash
# Builds kyvaprog.exe (scripts/build-windows.sh), runs its portable tests
# under Wine (build-windows/), then the whole-program runs of kyvaprog.exe
# under Wine against the Linux simulator (the "wine" tests of build/, which
# scripts/test.sh configures and builds first when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KYVA_JOBS:-$(nproc)}"
exe=$(scripts/build-windows.sh | tail -n 1)
echo "built $exe"
# A hung Wine test fails after ten minutes (tests that need longer set
# their own TIMEOUT); the COM pairs are handed out by CTest, so any -j will do.
(cd build-windows && ctest --output-on-failure --timeout 600 -j"$jobs" "$@")

if [ ! -f build/CMakeCache.txt ]; then
  scripts/install-deps.sh
  cmake -S . -B build >/dev/null
fi
cmake -S . -B build -DKYVA_WINDOWS_PROGRAM="$exe" >/dev/null
cmake --build build -j"$jobs" --target kyvasim wine_e2e_tests
(cd build && ctest --output-on-failure --timeout 600 -L wine "$@")
