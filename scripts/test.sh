#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
#   scripts/test.sh                      plain build in build/
#   scripts/test.sh --sanitize address,undefined [ctest args]
#   scripts/test.sh --sanitize thread [ctest args]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  sanitize="$2"
  shift 2
fi
build="build"
[ -n "$sanitize" ] && build="build-${sanitize//,/-}"

scripts/install-deps.sh
cmake -S . -B "$build" -DKYVA_SANITIZE="${sanitize//,/;}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# A test that hangs fails after ten minutes instead of holding the run up
# (tests that need longer set their own TIMEOUT).
ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
