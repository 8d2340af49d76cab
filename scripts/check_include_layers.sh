#!/usr/bin/env bash
# Checks that includes run one way through the library's layers, from the
# top down:
#   component -> certsvc -> x509 -> rsa -> der -> crypto -> platform
# A file of a layer (its tests included) may include its own layer's headers
# and those of the layers below it, never one above. Only tests include
# tests/support/; nothing in a layer includes tools/, python/, bench/,
# fuzz/ or windows/.
# Usage: check_include_layers.sh [source-root]
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers="platform crypto der rsa x509 certsvc component"

cd "$root"
# shellcheck disable=SC2086
grep -rEo --include='*.h' --include='*.cpp' --include='*.c' --include='*.inc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' $layers |
  awk -v layers="$layers" '
    BEGIN {
      n = split(layers, names, " ")
      for (i = 1; i <= n; ++i) rank[names[i]] = i
      status = 0
    }
    {
      file = substr($0, 1, index($0, ":") - 1)
      header = $0
      sub(/^[^"]*"/, "", header)
      sub(/".*$/, "", header)
      if (index(header, "/") == 0) next
      layer = substr(file, 1, index(file, "/") - 1)
      target = substr(header, 1, index(header, "/") - 1)
      if (target in rank) {
        if (rank[target] <= rank[layer]) next
      } else if (target == "tests") {
        if (file ~ /_test\.(cpp|c)$/) next
      } else if (target !~ /^(tools|python|bench|fuzz|windows)$/) {
        next  # another library, as "gtest/gtest.h" sometimes is
      }
      edge = file " -> " header
      print "include against the layers: " edge > "/dev/stderr"
      status = 1
    }
    END { exit status }'
