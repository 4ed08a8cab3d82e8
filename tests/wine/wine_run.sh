#!/usr/bin/env bash
# Runs a Windows test program under Wine: the CTest emulator of the
# Windows build.
#   wine_run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is a Wine prefix of the build's own, made on first use, in which
# COM20 to COM31 exist. A test that CTest has given a COM pair (resource
# "compair", its id the pair's first number: CTEST_RESOURCE_GROUP_0_COMPAIR
# is "id:20,slots:1") gets those two ports as a null-modem pair: two
# pseudo-terminals joined by socat, their names in KYVA_TEST_SERIAL_PAIR
# ("COM20 COM21"). CTest hands each pair to one test at a time, so no two
# runs ever share one. Without socat the variable is not set and the tests
# that need the pair say so; under KYVA_REQUIRE_ALL=1 (CI) the run fails
# instead, as it does when the pair does not come up.
set -uo pipefail
. "$(dirname "$0")/wine_start.sh"
prefix="$1"
shift
export WINEPREFIX="$prefix"

"$(dirname "$0")/wine_prefix.sh" "$prefix" $(seq -f COM%g 20 31)

pair=""
if [[ "${CTEST_RESOURCE_GROUP_0_COMPAIR:-}" =~ ^id:([0-9]+) ]]; then
  pair=${BASH_REMATCH[1]}
fi
socat_pid=""
tmp=$(mktemp -d)
cleanup() {
  if [ -n "$pair" ]; then
    rm -f "$prefix/ports/com$pair" "$prefix/ports/com$((pair + 1))"
  fi
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ -n "$pair" ] && ! command -v socat >/dev/null; then
  if [ "${KYVA_REQUIRE_ALL:-}" = 1 ]; then
    echo "FAIL: socat is not installed, so no COM pair (KYVA_REQUIRE_ALL=1: nothing may skip)" >&2
    exit 1
  fi
  pair=""
fi
if [ -n "$pair" ]; then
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
  ln -sfn "$tmp/a" "$prefix/ports/com$pair"
  ln -sfn "$tmp/b" "$prefix/ports/com$((pair + 1))"
  export KYVA_TEST_SERIAL_PAIR="COM$pair COM$((pair + 1))"
fi

wine_start "$@"
