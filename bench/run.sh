#!/usr/bin/env bash
# Measures the window's cost into bench/WINDOW.md, then kyvaprog against
# the limit of each interface into bench/RESULTS.md and bench/ratio.png,
# and prints the results table last. Takes about three minutes.
#   bench/run.sh [--repeat N] [--full] [--before OLD/kyvaprog]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target kyvaprog kyvasim kyvarelay
python3 bench/window.py --build build-bench
python3 bench/run.py --build build-bench "$@"
