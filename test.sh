#!/usr/bin/env bash
# Sets up what is missing, builds (warnings are errors), and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
ctest --preset release
