#!/usr/bin/env bash
# Builds Orrery twice and runs every test in each build:
#   build/       the normal build (g++, -O2 without debug information, which
#                halves the compile time), with benchmarks compiled;
#   build-asan/  clang with AddressSanitizer and UndefinedBehaviorSanitizer
#                (any report fails the test that made it), plus the libFuzzer
#                targets, each run briefly over its seed corpus.
# Works from any directory; installs what is missing first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"

jobs=$(nproc)
status=0

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 600) || status=1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DORRERY_SANITIZE=ON -DORRERY_FUZZ=ON -DORRERY_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 900) || status=1

exit $status
