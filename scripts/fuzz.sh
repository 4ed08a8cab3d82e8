#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan, the
# libraries instrumented for coverage too) and runs each for a bounded time
# over a copy of its seed corpus and saved regressions. Fails on any crash,
# failed check or sanitizer report; the input that did it is kept in
# build-fuzz/crashes/.
#   scripts/fuzz.sh                    20 s per target
#   FUZZ_SECONDS=600 scripts/fuzz.sh   a longer campaign
#   scripts/fuzz.sh fuzz_transport     one target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
build=build-fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_link_detector fuzz_transport fuzz_command_line)

scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -DKYVA_BUILD_FUZZERS=ON -DKYVA_BUILD_GUI=OFF \
  -DKYVA_SANITIZE="address;undefined" \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  for seeds in tests/fuzz/corpus/$t tests/fuzz/regressions/$t; do
    [ -d "$seeds" ] && cp "$seeds"/* "$work/$t/" 2>/dev/null || true
  done
  echo "== $t: ${seconds} s"
  if ! "$build/tests/fuzz/$t" "$work/$t" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$t-" 2>"$work/$t.log"; then
    tail -n 40 "$work/$t.log"
    mkdir -p "$build/crashes"
    cp "$work/$t"-* "$build/crashes/" 2>/dev/null || true
    echo "FAILED: $t (reproducer in $build/crashes/)"
    failed=1
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$t.log" || true
  fi
done
exit "$failed"
