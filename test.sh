#!/usr/bin/env bash
# Sets up what is missing, builds (warnings are errors), and runs every test.
#   ./test.sh        the release build (build/) and its suite
#   ./test.sh --ci   also the suite under ASan+UBSan (build-asan/) and a short run of each fuzz target
#                    (build-fuzz/); what .ci/run does, and the default when CI=true
set -euo pipefail
cd "$(dirname "$0")"
ci="${CI:-false}"
[[ "${1:-}" == --ci ]] && ci=true

phase() {
  local started=$SECONDS
  "$@"
  echo "test.sh: $* took $(( SECONDS - started )) s"
}

scripts/setup.sh
phase scripts/build.sh
phase ctest --preset release
if [[ "$ci" == true ]]; then
  phase scripts/build.sh asan
  phase ctest --preset asan
  phase scripts/fuzz.sh
fi
