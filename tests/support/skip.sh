# Sourced by the test scripts. skip_test REASON: the machine lacks what the
# test needs; exits 77 (CTest's skip), or 1 when KYVA_REQUIRE_ALL=1 (CI)
# lets nothing skip.
skip_test() {
  if [ "${KYVA_REQUIRE_ALL:-}" = 1 ]; then
    echo "FAIL: $* (KYVA_REQUIRE_ALL=1: nothing may skip)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
