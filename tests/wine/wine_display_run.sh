#!/usr/bin/env bash
# Runs a Windows test program that opens windows under Wine, on a virtual
# X display: wine_run.sh PREFIX PROGRAM [ARGS...] under xvfb-run.
# Exits 77 (skipped) without xvfb-run, 1 for that under KYVA_REQUIRE_ALL=1.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/../support/skip.sh"
command -v xvfb-run >/dev/null || skip_test "xvfb-run is not installed"
exec xvfb-run -a -s "-screen 0 800x600x24" "$here/wine_run.sh" "$@"
