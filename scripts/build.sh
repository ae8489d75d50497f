#!/usr/bin/env bash
# Configures and builds the project: scripts/build.sh [BUILD_DIR [CMAKE_OPTION...]] (default build/).
# Configures again whenever the options differ from those the build folder was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release "$@")
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
stamp="$dir/velloran-options"
if [[ ! -f "$dir/build.ninja" || "$(cat "$stamp" 2>/dev/null)" != "${options[*]}" ]]; then
  rm -f "$dir/CMakeCache.txt"  # so that an option left out goes back to its default
  cmake -S . -B "$dir" "${options[@]}" >/dev/null
  echo "${options[*]}" > "$stamp"
fi
cmake --build "$dir" -j2 | { grep -v '^\[' || true; }
