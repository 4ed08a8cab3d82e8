#!/bin/sh
# kyvaprog.exe under Wine, for the whole-program tests: the program from
# KYVA_WINDOWS_PROGRAM, the prefix from WINEPREFIX. The test signals this
# process (Ctrl-C), so it becomes Wine itself.
exec wine "$KYVA_WINDOWS_PROGRAM" "$@"
