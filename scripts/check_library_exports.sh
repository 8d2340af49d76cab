#!/usr/bin/env bash
# Checks what the component's shared library exports: the four server entry
# points with C linkage, and otherwise only the C++ API in namespace orrery
# (a function template's instance demangles with its return type first).
# Usage: check_library_exports.sh path/to/liborrery.so
set -euo pipefail

library=${1:?usage: $0 liborrery.so}
status=0

defined=$(nm -D --defined-only "$library")
for entry in DllGetClassObject DllCanUnloadNow DllRegisterServer DllUnregisterServer; do
  if ! grep -Eq "^[0-9a-f]+ T ${entry}\$" <<<"$defined"; then
    echo "missing export: $entry" >&2
    status=1
  fi
done

others=$(nm -DC --defined-only "$library" |
  awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  grep -Ev '^(DllGetClassObject|DllCanUnloadNow|DllRegisterServer|DllUnregisterServer)$' |
  grep -Ev '^([^(]* )?orrery::' || true)
if [[ -n "$others" ]]; then
  echo "exported beyond the entry points and namespace orrery:" >&2
  echo "$others" | head -20 >&2
  status=1
fi

exit $status
