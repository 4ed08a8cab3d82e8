#!/usr/bin/env bash
# Measures kyvaprog against the limit of each interface and writes
# bench/RESULTS.md and bench/ratio.png, then the window's cost into
# bench/WINDOW.md. Takes about six minutes.
#   bench/run.sh [--repeat N] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target kyvaprog kyvasim kyvarelay
python3 bench/run.py --build build-bench "$@"
python3 bench/window.py --build build-bench
