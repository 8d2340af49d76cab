#!/usr/bin/env bash
# Runs one pytest suite: run_pytest.sh PYTHON TEST_FILE...
# In a sanitizer build (ORRERY_PRELOAD names the sanitizer runtime) the
# interpreter, which is not instrumented, gets the runtime preloaded; if it
# still cannot import the instrumented module, the suite is skipped (exit 77)
# with the reason, rather than failed.
set -euo pipefail
python=$1
shift
if [[ -n "${ORRERY_PRELOAD:-}" ]]; then
  export LD_PRELOAD="$ORRERY_PRELOAD${LD_PRELOAD:+:$LD_PRELOAD}"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  if ! "$python" -c "import orrery" 2>&1; then
    echo "skipped: the interpreter cannot load the instrumented module with $ORRERY_PRELOAD"
    exit 77
  fi
fi
exec "$python" -m pytest -q -p no:cacheprovider "$@"
