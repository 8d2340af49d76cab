#!/usr/bin/env bash
# Builds Orrery twice and runs every test in each build:
#   build/       the normal build (g++, -O2 without debug information, which
#                halves the compile time), with benchmarks compiled, then the
#                static checks (scripts/lint.sh: clang-format, and clang-tidy
#                over the files changed since its base commit);
#   build-asan/  clang with AddressSanitizer and UndefinedBehaviorSanitizer
#                (any report fails the test that made it), plus the libFuzzer
#                targets, each run briefly over its seed corpus.
# Works from any directory; installs what is missing first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"

jobs=$(nproc)
status=0

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 600) || status=1
LINT_JOBS=$jobs "$root/scripts/lint.sh" "$root/build" || status=1

# Wide keys: the integer, RSA, X.509 and certificate-service tests again in
# build-wide/, whose integers hold 4096-bit moduli (ORRERY_MAX_RSA_BITS), so
# that today's 4096-bit roots load and verify; the tests take every cap they
# state from the build.
wide="$root/build-wide"
cmake -S "$root" -B "$wide" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DORRERY_MAX_RSA_BITS=4096 -DORRERY_BENCH=OFF >/dev/null
cmake --build "$wide" -j"$jobs" --target orrery_crypto_test orrery_rsa_test orrery_x509_test \
  orrery_certsvc_test
mkdir -p "$wide/test-registry"
for binary in crypto/orrery_crypto_test rsa/orrery_rsa_test x509/orrery_x509_test \
  certsvc/orrery_certsvc_test; do
  ORRERY_REGISTRY_DIR="$wide/test-registry" "$wide/$binary" --gtest_brief=1 || status=1
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DORRERY_SANITIZE=ON -DORRERY_FUZZ=ON -DORRERY_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 900) || status=1

exit $status
