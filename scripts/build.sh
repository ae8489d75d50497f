#!/usr/bin/env bash
# Configures and builds the project with one of the presets of CMakePresets.json:
#   scripts/build.sh [PRESET]      release (the default) builds into build/, any other preset into build-PRESET/
# Configures afresh whenever the presets file changed since the folder was configured.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
dir=build
[[ "$preset" == release ]] || dir="build-$preset"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
stamp="$dir/velloran-configured"
wanted="$preset ${launcher[*]} $(cksum < CMakePresets.json)"
if [[ ! -f "$dir/build.ninja" || "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]]; then
  rm -f "$dir/CMakeCache.txt"  # so that a setting taken out of the preset goes back to its default
  cmake --preset "$preset" "${launcher[@]}" >/dev/null
  echo "$wanted" > "$stamp"
fi
cmake --build --preset "$preset" | { grep -v '^\[' || true; }
