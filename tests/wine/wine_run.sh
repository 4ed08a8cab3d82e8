#!/usr/bin/env bash
# Runs a Windows test program under Wine: the CTest emulator of the
# Windows build.
#   wine_run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is a Wine prefix of the build's own, made on first use. A run with
# KYVA_WINE_SERIAL_PAIR=1 in its environment gets a null-modem pair of COM
# ports: two pseudo-terminals joined by socat, linked as comN and comN+1
# under PREFIX/dosdevices, their names in KYVA_TEST_SERIAL_PAIR ("COMn
# COMn+1"). Without socat the variable is not set and the tests that need
# the pair say so.
set -uo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
wine=$(command -v wine || command -v wine64)

# One run at a time makes the prefix and starts its server. The server is
# started apart from our output and made to outlive this run by a while,
# and a first program starts Wine's background services under it, all with
# their output elsewhere: had the test program started them, they would
# hold the caller's pipe open until they went, long after the test ended.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    wineserver -w 2>/dev/null || true
  fi
  if wineserver -p30 </dev/null >/dev/null 2>&1; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
  fi
) 9>"$prefix.lock"

links=()
socat_pid=""
tmp=""
cleanup() {
  for l in "${links[@]}"; do rm -f "$l"; done
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
  [ -n "$tmp" ] && rm -rf "$tmp"
}
trap cleanup EXIT

if [ "${KYVA_WINE_SERIAL_PAIR:-}" = 1 ] && command -v socat >/dev/null; then
  tmp=$(mktemp -d)
  socat pty,raw,echo=0,link="$tmp/a" pty,raw,echo=0,link="$tmp/b" </dev/null >/dev/null 2>&1 &
  socat_pid=$!
  for _ in $(seq 100); do [ -e "$tmp/a" ] && [ -e "$tmp/b" ] && break; sleep 0.02; done
  # Hold both ends open, so that socat never sees a hang-up when a test
  # closes its port and opens it again.
  exec 7<>"$tmp/a" 8<>"$tmp/b"
  # The first two free numbers from COM40 up: a link that points nowhere
  # was left by a run that was killed.
  dos="$prefix/dosdevices"
  for n in $(seq 40 2 98); do
    for m in $n $((n + 1)); do
      [ -L "$dos/com$m" ] && [ ! -e "$dos/com$m" ] && rm -f "$dos/com$m"
    done
    if ln -s "$tmp/a" "$dos/com$n" 2>/dev/null; then
      if ln -s "$tmp/b" "$dos/com$((n + 1))" 2>/dev/null; then
        links=("$dos/com$n" "$dos/com$((n + 1))")
        export KYVA_TEST_SERIAL_PAIR="COM$n COM$((n + 1))"
        break
      fi
      rm -f "$dos/com$n"
    fi
  done
fi

"$wine" "$@"
