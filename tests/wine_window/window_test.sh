#!/usr/bin/env bash
# The Windows program's window under Wine on a virtual X display: an
# automatic run (kyvaprog.exe COM7) against the simulator on a
# pseudo-terminal that a Wine prefix of the test's own links as COM7. It
# passes when the program exits 0 and the simulator received the built-in
# image unchanged.
#   window_test.sh KYVAPROG_EXE KYVASIM IMAGE [SCREENSHOT]
# With SCREENSHOT, the window is saved there (PNG) while the image is on
# its way. Exits 77 (skipped) without wine, Xvfb or xvfb-run.
set -uo pipefail

if [ "${1:-}" != "--on-display" ]; then
  for tool in wine xvfb-run Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" --on-display "$@"
fi
shift
exe=$(realpath "$1")
sim=$(realpath "$2")
image=$(realpath "$3")
shot=${4:+$(realpath -m "$4")}

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No Mono or Gecko installer in the fresh prefix, and a caption that Wine
# draws itself (there is no window manager on the virtual display).
export WINEDLLOVERRIDES="mscoree,mshtml="
wine wineboot -i >/dev/null 2>&1 || fail "the Wine prefix could not be made"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w

"$sim" --once --image-out "$work/received.bin" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do grep -q '^serial ' "$work/sim.out" && break; sleep 0.05; done
pty=$(sed -n 's/^serial //p' "$work/sim.out")
[ -n "$pty" ] || fail "the simulator gave no pseudo-terminal: $(cat "$work/sim.err")"
ln -s "$pty" "$WINEPREFIX/dosdevices/com7"

start=$(date +%s.%N)
wine "$exe" COM7 >"$work/prog.out" 2>&1 &
prog_pid=$!

if [ -n "$shot" ]; then
  # Once the window is up, wait until the progress bar has moved well on.
  for _ in $(seq 600); do
    xwininfo -name "KYVA Software Update" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep "${KYVA_SHOT_DELAY:-4}"
  import -window "$(xwininfo -name 'KYVA Software Update' | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')" \
    "$shot" || echo "note: no screenshot taken"
fi

wait "$prog_pid"
status=$?
end=$(date +%s.%N)
echo "kyvaprog.exe COM7 ended with $status after $(echo "$end - $start" | bc) s"
cat "$work/prog.out"
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
wait "$sim_pid"
sim_pid=""
cmp "$image" "$work/received.bin" || fail "the received image differs from the built-in one"
echo "PASS: the image arrived unchanged ($(stat -c %s "$image") bytes)"
