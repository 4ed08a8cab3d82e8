#!/usr/bin/env bash
# kyvaprog.exe under Wine, for the whole-program tests: the program from
# KYVA_WINDOWS_PROGRAM, the prefix from WINEPREFIX.
. "$(dirname "$0")/wine_start.sh"
wine_start "$KYVA_WINDOWS_PROGRAM" "$@"
