#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need
# (scripts/debian-packages.txt; --bench adds the benchmarks' tools). Does
# nothing when they are all present already.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian-packages.sh

groups=(build test)
[ "${1:-}" = "--bench" ] && groups+=(bench)
mapfile -t packages < <(debian_packages "${groups[@]}")
install_missing "${packages[@]}"
