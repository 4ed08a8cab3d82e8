#!/usr/bin/env bash
# Runs a Windows test program under Wine: the CTest emulator of the
# Windows build.
#   wine_run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is a Wine prefix of the build's own, made on first use, in which
# COM20 to COM31 exist. A run with KYVA_WINE_SERIAL_PAIR=1 in its
# environment gets two of them as a null-modem pair: two pseudo-terminals
# joined by socat, their names in KYVA_TEST_SERIAL_PAIR ("COMn COMn+1").
# Without socat the variable is not set and the tests that need the pair
# say so; under KYVA_REQUIRE_ALL=1 (CI) the run fails instead. A pair that
# does not come up, or no free ports, fails the run.
set -uo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"

"$(dirname "$0")/wine_prefix.sh" "$prefix" $(seq -f COM%g 20 31)

claim=""
socat_pid=""
tmp=""
cleanup() {
  if [ -n "$claim" ]; then
    rm -f "$prefix/ports/com$claim" "$prefix/ports/com$((claim + 1))"
    rm -rf "$prefix/ports/claim$claim"
  fi
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
  [ -n "$tmp" ] && rm -rf "$tmp"
}
trap cleanup EXIT

if [ "${KYVA_WINE_SERIAL_PAIR:-}" = 1 ] && ! command -v socat >/dev/null &&
  [ "${KYVA_REQUIRE_ALL:-}" = 1 ]; then
  echo "FAIL: socat is not installed, so no COM pair (KYVA_REQUIRE_ALL=1: nothing may skip)" >&2
  exit 1
fi
if [ "${KYVA_WINE_SERIAL_PAIR:-}" = 1 ] && command -v socat >/dev/null; then
  tmp=$(mktemp -d)
  socat pty,raw,echo=0,link="$tmp/a" pty,raw,echo=0,link="$tmp/b" </dev/null >/dev/null 2>&1 &
  socat_pid=$!
  for _ in $(seq 250); do [ -e "$tmp/a" ] && [ -e "$tmp/b" ] && break; sleep 0.02; done
  if [ ! -e "$tmp/a" ] || [ ! -e "$tmp/b" ]; then
    echo "FAIL: socat made no pseudo-terminal pair in 5 s" >&2
    exit 1
  fi
  # Hold both ends open, so that socat never sees a hang-up when a test
  # closes its port and opens it again.
  exec 7<>"$tmp/a" 8<>"$tmp/b"
  # Claim a free pair of ports (mkdir is atomic); a claim whose owner has
  # gone was left by a run that was killed.
  for n in 20 22 24 26 28 30; do
    dir="$prefix/ports/claim$n"
    owner=$(cat "$dir/pid" 2>/dev/null)
    [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null && rm -rf "$dir"
    if mkdir "$dir" 2>/dev/null; then
      echo $$ >"$dir/pid"
      claim=$n
      ln -sfn "$tmp/a" "$prefix/ports/com$n"
      ln -sfn "$tmp/b" "$prefix/ports/com$((n + 1))"
      export KYVA_TEST_SERIAL_PAIR="COM$n COM$((n + 1))"
      break
    fi
  done
  if [ -z "$claim" ]; then
    echo "FAIL: no free pair among COM20 to COM31" >&2
    exit 1
  fi
fi

wine "$@"
