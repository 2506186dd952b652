#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite through ctest, with a private
# PostgreSQL cluster for the tests of server databases (started before the suite, its
# connection string in QEL_TEST_PG, stopped and removed at the end whatever the outcome).
# Usage: scripts/test.sh [--sanitize] [build-dir]
#   --sanitize  builds with AddressSanitizer and UndefinedBehaviorSanitizer (-DQEL_SANITIZE=ON,
#               no benchmarks) and runs the suite with leak detection on and any undefined
#               behaviour fatal; the default build dir is then build-san.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi

# Starts the private cluster for the suite (after the set-up, which installs PostgreSQL).
pg_dir=
start_cluster() {
  pg_dir=$("$here/scripts/pg_cluster.sh" start)
  trap '"$here/scripts/pg_cluster.sh" stop "$pg_dir"' EXIT
  trap 'exit 130' INT TERM
  QEL_TEST_PG=$("$here/scripts/pg_cluster.sh" conninfo "$pg_dir")
  export QEL_TEST_PG
}

if [ "$sanitize" -eq 0 ]; then
  build=${1:-$here/build}
  "$here/scripts/setup.sh" "$build"
  start_cluster
  cd "$build"
  ctest --output-on-failure -j "$(nproc)" --timeout 600
  exit
fi

build=${1:-$here/build-san}
# Tests that cannot run under the sanitizers, each with its reason: the only list of them.
# Entries are ctest name patterns (regular expressions), joined into one -E argument.
san_excluded=(
  # Run the calls in a child whose address space is capped; the sanitizers' shadow memory and
  # allocator cannot work under such a cap (their own allocations fail and abort the child).
  'WithoutMemory\.'
)
"$here/scripts/setup.sh" "$build" -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF
start_cluster
cd "$build"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
exclude=()
if [ ${#san_excluded[@]} -gt 0 ]; then
  exclude=(-E "$(IFS='|'; echo "${san_excluded[*]}")")
fi
ctest --output-on-failure -j "$(nproc)" --timeout 900 "${exclude[@]}"
