#!/usr/bin/env bash
# Runs one libFuzzer target briefly: first over its seed corpus, then
# mutating for a few seconds. Any crash or sanitizer report fails.
# Usage: fuzz_smoke.sh FUZZER NAME SECONDS SOURCE_DIR VECTORS_DIR
set -euo pipefail
fuzzer=$1 name=$2 seconds=$3 src=$4 vectors=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=()
[[ -d "$src/fuzz/corpus/$name" ]] && seeds+=("$src/fuzz/corpus/$name")
if [[ -f "$src/fuzz/$name.seeds" ]]; then
  while read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    line=${line//@VECTORS@/$vectors}
    [[ "$line" != /* ]] && line="$src/$line"
    [[ -d "$line" ]] && seeds+=("$line")
  done <"$src/fuzz/$name.seeds"
fi
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work" "${seeds[@]}"
