#!/usr/bin/env bash
# completion_test.sh COMPLETION_SCRIPT KYVAPROG
# The bash completion against the built program: options from its --help,
# interface names, device paths, files after an option that takes FILE and
# nothing after one that takes another value.
set -uo pipefail
script=$1 program=$2

# shellcheck source=/dev/null
source "$script" || exit 1
[ "$(complete -p kyvaprog)" = "complete -F _kyvaprog kyvaprog" ] || {
  echo "FAIL: the completion is not registered for kyvaprog"
  exit 1
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/app.bin" "$dir/app.txt"

# Each case: the words on the line (the last one being completed) | the
# candidates expected, in order, or "must contain: WORD".
cases=(
  "--con|--console"
  "--ver|--verbose --version"
  "--vers|--version"
  "--i|--image"
  "H|HID"
  "|must contain: HID"
  "--console h|"
  "$dir/app.b|$dir/app.bin"
  "--image $dir/app.t|$dir/app.txt"
  "-i $dir/app.t|$dir/app.txt"
  "-|must contain: -V"
  "--wa|--wait"
  "--trace $dir/a|$dir/app.bin $dir/app.txt"
  "--vid |"
  "--json --image x H|HID"
)
failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r line expected <<<"$case"
  read -ra COMP_WORDS <<<"$program $line"
  [[ $line == *" " || -z $line ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _kyvaprog
  got="${COMPREPLY[*]}"
  if [[ $expected == "must contain: "* ]]; then
    [[ " $got " == *" ${expected#must contain: } "* ]] && continue
  elif [ "$got" = "$expected" ]; then
    continue
  fi
  echo "FAIL: 'kyvaprog $line' completes to '$got', expected '$expected'"
  failures=$((failures + 1))
done
exit $((failures > 0))
