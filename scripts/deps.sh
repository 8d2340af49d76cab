#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, tests, benchmarks and fuzzing
# need and the machine lacks. Safe to run again: installed packages are
# skipped, and nothing is fetched when everything is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev          # unit tests
  libbenchmark-dev libssl-dev openssl # benchmarks and test oracles
  clang libclang-rt-14-dev           # sanitizer build and libFuzzer targets
  clang-format clang-tidy            # the static checks (scripts/lint.sh)
  ca-certificates                    # real certificates for the tests
  valgrind                           # the constant-time check (memcheck)
  libcli11-dev nlohmann-json3-dev    # the command-line tool
  help2man                           # its man page
  man-db                             # the man page test shows it as man does
  python3
  pybind11-dev python3-pybind11 python3-dev python3-pytest   # the Python module
)

# The Windows DLL (windows/test_windows_dll.sh): mingw-w64 cross compilers
# and widl, Wine's IDL files and stdole2.tlb, and 64-bit Wine to run it.
packages+=(
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools libwine-dev
  wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
