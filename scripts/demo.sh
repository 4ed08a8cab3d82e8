#!/usr/bin/env bash
# The main job on a fresh machine: install what the build needs, build,
# start the device simulator on a pseudo-terminal and send it the built-in
# application image from the terminal front end. Ends with kyvaprog's exit
# status (0: "Application transfer complete!").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target kyvaprog kyvasim

# The simulator's first line says where it serves: "serial /dev/pts/N".
coproc SIM { exec build/tools/kyvasim/kyvasim; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
read -r _ pty <&"${SIM[0]}"

build/app/kyvaprog --console "$pty"
