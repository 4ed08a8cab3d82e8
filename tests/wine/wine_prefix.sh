#!/usr/bin/env bash
# Makes a Wine prefix for tests, once, and starts its server.
#   wine_prefix.sh PREFIX [PORT...]
# Each PORT (COMn) becomes a serial port of the prefix's system, listed by
# QueryDosDevice, whose device is the link PREFIX/ports/comn: a test points
# that link at a pseudo-terminal while it runs.
#
# The server is started apart from the caller's output and outlives the
# last program by a while, and a first program starts Wine's background
# services under it, all with their output elsewhere: had a test's program
# started them, they would hold the caller's pipe open until they went,
# long after the test ended. Parallel callers wait for each other.
set -uo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
wine=$(command -v wine || command -v wine64)

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  # (What is started here must not inherit the lock, or it would hold it.)
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 9>&-
  fi
  # Only ports not registered yet: a prefix made by an older tree may lack
  # some that the tests now use.
  missing=()
  for port in "$@"; do
    grep -qx "$port" "$prefix/ports.list" 2>/dev/null || missing+=("$port")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    mkdir -p "$prefix/ports"
    for port in "${missing[@]}"; do
      "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$prefix/ports/${port,,}" /f \
        >/dev/null 2>&1 9>&-
      echo "$port" >>"$prefix/ports.list"
    done
    # The ports take effect when the system starts again.
    wineserver -k 9>&- 2>/dev/null || true
    wineserver -w 9>&- 2>/dev/null || true
  fi
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
