#!/usr/bin/env bash
# The main job: installs what is missing, builds Orrery into build/ and runs
# `orrery inspect` on the bundled national-style sample certificate, which
# shows every field with the card type, certificate type and organisation
# identifier. Works from any directory; extra arguments go to `inspect`
# (for example --json).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"

jobs=$(nproc)
# The same configuration as the test command's normal build, so that the
# two share one build directory without rebuilding.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 >/dev/null
cmake --build "$root/build" -j"$jobs" --target orrery_tool

sample="$root/tests/data/national_org.der"
echo
echo "\$ orrery inspect ${*:+$* }${sample#"$root"/}"
exec "$root/build/tools/orrery" inspect "$@" "$sample"
