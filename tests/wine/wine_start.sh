# Sourced by the Wine test runner (wine_run.sh).
# wine_start PROGRAM [ARGS...] runs it as `wine` does, with its status.
#
# Now and then Wine fails before the program starts, when the address of
# the shared user data happens to be taken in the new process (without
# wine64-preloader, about one start in 13,000). Wine's own
# error channel says so; nothing else of that channel is shown, as
# WINEDEBUG=-all showed nothing. Nothing of the program has run then, so
# one more start hides no fault of the program's.
wine_start() {
  local unmapped="failed to map the shared user data" err status attempt
  err=$(mktemp)
  for attempt in 1 2; do
    { WINEDEBUG="${WINEDEBUG:--all},err+virtual" wine "$@" 2>&1 1>&3 3>&- |
      tee "$err" | grep -Ev '(^|:)err:virtual:' >&2; } 3>&1
    status=${PIPESTATUS[0]}
    [ "$status" -ne 0 ] && [ "$attempt" = 1 ] && grep -q "$unmapped" "$err" || break
    echo "Wine $unmapped; starting the program once more" >&2
  done
  rm -f "$err"
  return "$status"
}
