#!/usr/bin/env bash
# Runs a Windows test program that opens windows under Wine, on a virtual
# X display: wine_run.sh PREFIX PROGRAM [ARGS...] under xvfb-run.
# PREFIX must be the display tests' own: its desktop belongs to the display
# of the first program after its server started, so the server is ended
# afterwards and the next run brings the desktop up on its own display.
# Exits 77 (skipped) without xvfb-run, 1 for that under KYVA_REQUIRE_ALL=1.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/../support/skip.sh"
command -v xvfb-run >/dev/null || skip_test "xvfb-run is not installed"
xvfb-run -a -s "-screen 0 800x600x24" "$here/wine_run.sh" "$@"
status=$?
WINEPREFIX="$1" wineserver -k 2>/dev/null
WINEPREFIX="$1" wineserver -w 2>/dev/null
exit "$status"
