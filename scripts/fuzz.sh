#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, ASan, UBSan) and runs each on its seed corpus:
#   scripts/fuzz.sh [SECONDS] [TARGET...]     SECONDS per target (default 20); every target by default
# A crash, a sanitizer report, a leak, an input that takes more than 10 s or an allocation above 512 MiB
# fails the run; the input that did it is kept as build-fuzz/fuzz/artifacts/<target>-<kind>-<sha1>.
# Inputs that reach new code are added to build-fuzz/fuzz/corpus/<target>/, not to the seeds in the repo.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(container frames files folders partitioning fat)

scripts/build.sh fuzz
out=build-fuzz/fuzz
mkdir -p "$out/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  if ! "$out/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -artifact_prefix="$out/artifacts/$target-" "$out/corpus/$target" "fuzz/corpus/$target" > "$out/$target.log" 2>&1; then
    tail -n 60 "$out/$target.log"
    echo "fuzz: $target failed; its log is $out/$target.log" >&2
    exit 1
  fi
  echo "fuzz: $target ran ${seconds} s: $(grep -o 'cov: [0-9]*' "$out/$target.log" | tail -n 1), $(grep -c '^#[0-9]*.*NEW' "$out/$target.log" || true) new inputs"
done
