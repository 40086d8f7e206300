#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: once in a
# plain build, once with AddressSanitizer and UndefinedBehaviorSanitizer, and
# the threaded tests once more with ThreadSanitizer. A phase whose tests fail
# does not stop the later phases; the script fails at the end if any did.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

bash scripts/install-deps.sh

jobs="$(nproc)"
# Many tests wait part of their time (for a picture, a timer, a child
# program), so ctest keeps a few more of them going than there are cores.
test_jobs=$((jobs + (jobs + 1) / 2))
export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8

failed=()
summary=()

# Processor seconds used by everything this script started so far (what a
# phase costs on a machine with fewer or idler cores than this one).
cpu_seconds() {
  local f; f="$(mktemp)"
  times > "$f"
  cpu="$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d", n }' "$f")"
  rm -f "$f"
}

# build_and_test DIR SANITIZERS TARGET [ctest args...]
build_and_test() {
  local dir="$1" sanitize="$2" target="$3"; shift 3
  local start=$SECONDS built cpu cpu_start
  cpu_seconds; cpu_start=$cpu
  echo "=== $dir (sanitize: ${sanitize:-none})"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRADE_SANITIZE="$sanitize" >/dev/null
  # A build that does not compile here will not compile with sanitizers either.
  cmake --build "$dir" -j "$jobs" --target "$target"
  built=$SECONDS
  # Test times from an earlier phase let ctest start the longest tests first
  # instead of finding them last.
  local costs=Testing/Temporary/CTestCostData.txt
  if [ ! -s "$dir/$costs" ] && [ -s "build/$costs" ] && [ "$dir" != build ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "build/$costs" "$dir/$costs"
  fi
  if ! ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" "$@"; then
    failed+=("$dir")
  fi
  cpu_seconds
  summary+=("$dir: build $((built - start))s, tests $((SECONDS - built))s, processor $((cpu - cpu_start))s")
  echo "=== ${summary[-1]}"
}

# The generated clips come from the system's ffmpeg: the plain build makes
# them, the sanitizer builds reuse them.
export OSTRADE_TEST_CLIPS="$here/build/test-tmp/clips"

build_and_test build "" all

# The sanitizer builds make only the tests and what they run, not the benchmarks.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_and_test build-asan "address,undefined" all_tests
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# Only the tests that exercise threads (a "// ctest-labels: threads" line) run
# under ThreadSanitizer.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp"
if grep -rqsE --include='*_test.cpp' '^// ctest-labels:.*\bthreads\b' tests; then
  build_and_test build-tsan "thread" threaded_tests -L threads
fi

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "Tests failed in: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed."
