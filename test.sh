#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: once in a
# plain build, once with AddressSanitizer and UndefinedBehaviorSanitizer, and
# the threaded tests once more with ThreadSanitizer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

bash scripts/install-deps.sh

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8

# build_and_test DIR SANITIZERS TARGET [ctest args...]
build_and_test() {
  local dir="$1" sanitize="$2" target="$3"; shift 3
  echo "=== $dir (sanitize: ${sanitize:-none})"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRADE_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

build_and_test build "" all

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_and_test build-asan "address,undefined" all
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# Only the tests that exercise threads run under ThreadSanitizer.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp"
if grep -rqs 'LABELS[^)]*threads' --include=CMakeLists.txt tests; then
  build_and_test build-tsan "thread" threaded_tests -L threads
fi
