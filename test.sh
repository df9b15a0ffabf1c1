#!/usr/bin/env bash
# Builds tessel, docprobe and idmapper and runs the whole test suite.
#   ./test.sh                 Release build in build/
#   ./test.sh --sanitize      AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# Needs: g++ cmake ninja-build libgtest-dev zlib1g-dev (Debian package names).
set -euo pipefail
cd "$(dirname "$0")"
dir=build
# The fuzz targets' plain drivers replay their seed corpora as tests.
args=(-DCMAKE_BUILD_TYPE=Release -DTESSEL_FUZZ=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=ON -DTESSEL_FUZZ=ON)
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -G Ninja "${args[@]}"
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 1800
