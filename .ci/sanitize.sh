#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer: any memory
# error, leak or undefined behaviour, in a test or in the viewer it runs, fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/sanitizer-host.sh

build=build-asan
# The page tests compare the page with the plain build's binary; they need no second run here.
# GCC's maybe-uninitialized analysis goes wrong on code instrumented by the sanitizers (it
# flags std::regex and std::function internals); the plain build keeps the warning.
cmake -S . -B "$build" -DCELLVIEW_SANITIZE=address,undefined -DCELLVIEW_WERROR=ON \
  -DCELLVIEW_BENCH=OFF -DCELLVIEW_PAGE_TESTS=OFF -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized
cmake --build "$build" -j "$(nproc)"

# Leaks inside third-party libraries (the window system's) are theirs, not ours.
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan-suppressions.txt:print_suppressions=0:${LSAN_OPTIONS:-}"
"${sanitized[@]}" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
