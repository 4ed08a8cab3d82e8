#!/usr/bin/env bash
# What the shipped Windows programs carry, read from the files themselves:
# kyvaprog.exe a console program and kyvaprogw.exe a window program, both
# with the manifest (common controls 6, per-monitor DPI, UTF-8), the icon
# with a 256-pixel image, no debug sections (they sit in .debug files
# beside them), and the zip holding both, the copyright terms and a readme.
#   windows_binaries.sh KYVAPROG_EXE
# Exits 77 (skipped) when the program has not been built.
set -uo pipefail
exe=$1
dir=$(dirname "$exe")
[ -f "$exe" ] || { echo "SKIP: no Windows program at $exe (scripts/build-windows.sh)"; exit 77; }
objdump=x86_64-w64-mingw32-objdump
command -v $objdump >/dev/null || { echo "SKIP: $objdump is not installed"; exit 77; }
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

for prog in kyvaprog kyvaprogw; do
  file="$dir/$prog.exe"
  [ -f "$file" ] || { fail "$prog.exe was not built"; continue; }
  headers=$($objdump -p "$file")
  want="Windows CUI"
  [ $prog = kyvaprogw ] && want="Windows GUI"
  grep -q "^Subsystem.*($want)" <<<"$headers" || fail "$prog.exe: subsystem is not $want"
  for text in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
      '>PerMonitorV2, PerMonitor</dpiAwareness>' '>UTF-8</activeCodePage>' \
      'level="asInvoker"'; do
    grep -qF "$text" "$file" || fail "$prog.exe: the manifest lacks $text"
  done
  $objdump -h "$file" | grep -q ' \.debug_' && fail "$prog.exe carries debug sections"
  $objdump -h "$file.debug" 2>/dev/null | grep -q ' \.debug_info' ||
    fail "$prog.exe.debug holds no debug information"
done

# The icon group: 256 pixels is stored as width 0 in a group entry, which
# windres keeps from the .ico file; the .ico's own directory says it too.
ico="$(dirname "$0")/../../app/win32/kyvaprog.ico"
python3 - "$ico" <<'PY' || fail "kyvaprog.ico has no 256-pixel image"
import struct, sys
data = open(sys.argv[1], 'rb').read()
count = struct.unpack_from('<H', data, 4)[0]
sizes = {data[6 + 16 * i] or 256 for i in range(count)}
sys.exit(0 if 256 in sizes else 1)
PY

zip=$(ls "$dir"/../kyvaprog-*-win64.zip 2>/dev/null | head -n 1)
if [ -z "$zip" ]; then
  fail "no kyvaprog-VERSION-win64.zip"
else
  listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
  for member in kyvaprog.exe kyvaprogw.exe README.txt COPYRIGHT.txt; do
    grep -qx "$member" <<<"$listing" || fail "$(basename "$zip") lacks $member"
  done
fi

[ $failed -eq 0 ] && echo "PASS: both programs, their manifest, icon, debug files and zip"
exit $failed
