#!/usr/bin/env bash
# What the shipped Windows programs carry, read from the files themselves:
# kyvaprog.exe a console program and kyvaprogw.exe a window program, both
# with the manifest (common controls 6, per-monitor DPI, UTF-8), the icon
# with a 256-pixel image, no debug sections (they sit in .debug files
# beside them), and the zip holding both, the licence (the tree's MIT
# text), the copyright terms and a readme.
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

# The icon: a directory entry of width 0 is the 256-pixel image.
ico="$(dirname "$0")/../../app/win32/kyvaprog.ico"
count=$(od -An -tu2 -j4 -N2 "$ico" | tr -d ' ')
large=0
for i in $(seq 0 $((count - 1))); do
  [ "$(od -An -tu1 -j$((6 + 16 * i)) -N1 "$ico" | tr -d ' ')" = 0 ] && large=1
done
[ $large -eq 1 ] || fail "kyvaprog.ico has no 256-pixel image"

zip=$(ls "$dir"/../kyvaprog-*-win64.zip 2>/dev/null | head -n 1)
if [ -z "$zip" ]; then
  fail "no kyvaprog-VERSION-win64.zip"
else
  listing=$(cmake -E tar tf "$zip")
  for member in kyvaprog.exe kyvaprogw.exe README.txt LICENSE COPYRIGHT.txt; do
    grep -qx "$member" <<<"$listing" || fail "$(basename "$zip") lacks $member"
  done
  # The licence is the tree's own MIT text, with the line ends Notepad shows.
  unpacked=$(mktemp -d)
  (cd "$unpacked" && cmake -E tar xf "$zip" LICENSE)
  if ! tr -d '\r' <"$unpacked/LICENSE" | cmp -s - "$(dirname "$0")/../../LICENSE"; then
    fail "LICENSE in the zip is not the tree's LICENSE"
  elif [ "$(grep -c $'\r$' "$unpacked/LICENSE")" -ne "$(wc -l <"$unpacked/LICENSE")" ]; then
    fail "LICENSE in the zip does not end its lines with CR LF"
  fi
  rm -rf "$unpacked"
fi

[ $failed -eq 0 ] && echo "PASS: both programs, their manifest, icon, debug files and zip"
exit $failed
