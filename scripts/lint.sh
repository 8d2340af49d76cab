#!/usr/bin/env bash
# Static checks, run by scripts/test.sh after the normal build:
#   1. clang-format (.clang-format) over every tracked C++ source and header,
#      generated tables excepted: any file that would change is a finding;
#   2. clang-tidy (.clang-tidy), every warning an error, over the .cpp files
#      changed since tidy_base, plus, for each changed header, the .cpp files
#      of its folder (the ones most likely to include it).
# Exits 1 on any finding.
#
#   scripts/lint.sh [BUILD_DIR]
# BUILD_DIR (default build/) holds compile_commands.json, written when the
# build is configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON. LINT_JOBS sets
# the number of clang-tidy processes (default: nproc).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jobs=${LINT_JOBS:-$(nproc)}

# The commit from which clang-tidy holds the tree to its checks: code older
# than it is linted when it next changes.
tidy_base=c5eb591

cd "$root"
status=0

# Tables written by scripts, not by hand.
generated='^platform/big5_table_data\.inc$'

echo "== clang-format"
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.inc' | grep -Ev "$generated")
if ! format_report=$(clang-format --dry-run --Werror --style=file "${sources[@]}" 2>&1); then
  # One line per file, not one per place: `clang-format --dry-run FILE`
  # shows the places, `clang-format -i FILE` fixes them.
  unformatted=$(printf '%s\n' "$format_report" \
    | sed -nE 's/^([^:]+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [[ -n "$unformatted" ]]; then
    printf 'not formatted: %s\n' $unformatted
    echo "clang-format: $(wc -l <<<"$unformatted") files to format (clang-format -i FILE)"
  else
    printf '%s\n' "$format_report"
  fi
  status=1
fi

echo "== clang-tidy"
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "clang-tidy: no $build/compile_commands.json; configure with" \
    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
fi

if git rev-parse --verify --quiet "$tidy_base^{commit}" >/dev/null; then
  # Against the working tree, so uncommitted edits count too.
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$tidy_base" -- '*.cpp' '*.h')
else
  echo "clang-tidy: $tidy_base is not in this clone (shallow?); checking every file"
  mapfile -t changed < <(git ls-files -- '*.cpp' '*.h')
fi

declare -A selected=()
for file in "${changed[@]}"; do
  case "$file" in
    *.cpp) selected["$file"]=1 ;;
    *.h)
      folder=$(dirname "$file")
      while IFS= read -r neighbour; do selected["$neighbour"]=1; done \
        < <(git ls-files -- "$folder/*.cpp" | grep -v "^$folder/.*/")
      ;;
  esac
done
# Files for Windows alone (the cross build) have no compile command here.
# Files outside the normal build (the fuzz targets) borrow the command of
# their nearest neighbour, which clang-tidy picks itself.
mapfile -t files < <(printf '%s\n' "${!selected[@]}" | grep -Ev '(^|/)windows/' | grep . | sort)

if ((${#files[@]} == 0)); then
  echo "clang-tidy: no C++ file changed since $tidy_base"
  exit $status
fi

# The test binaries are compiled with g++'s precompiled GoogleTest header,
# which clang cannot read; every test file includes the header itself.
database=$(mktemp -d)
trap 'rm -rf "$database"' EXIT
sed -E 's# -Winvalid-pch -include [^ ]*cmake_pch\.hxx##' "$build/compile_commands.json" \
  >"$database/compile_commands.json"

# Headers are checked where a checked file includes them, if they belong to
# the tree (not to the build directory or the system).
escape() { sed 's/[][\.*^$+?(){}|]/\\&/g'; }
folders=$(git ls-files | grep / | cut -d/ -f1 | sort -u | escape | paste -sd'|')
header_filter="^$(printf '%s' "$root" | escape)/($folders)/"

echo "clang-tidy: ${#files[@]} files since $tidy_base, $jobs jobs"
# Each file's report is printed whole when its run ends.
if ! printf '%s\n' "${files[@]}" | xargs -P"$jobs" -I{} sh -c '
    out=$(clang-tidy --quiet -p "$1" --header-filter="$2" --warnings-as-errors="*" "$3" 2>&1)
    code=$?
    printf "%s\n" "$out" | grep -Ev "^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$" \
      | grep . || true
    exit $code' sh "$database" "$header_filter" {}; then
  echo "clang-tidy: findings above"
  status=1
fi

exit $status
