#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time each and fails on the first finding.
#   scripts/fuzz-smoke.sh BUILD_DIR [SECONDS]      (default 30 s per target)
# The build dir is one configured with CXX=clang++ -DPRAXOR_FUZZ=ON. Targets are the executables
# named fuzz_* or *_fuzzer anywhere under it. Each starts from the seeds in fuzz/<area>/seeds/<name>
# (or fuzz/<area>/seeds), copied to a scratch corpus so that the repository stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:?usage: scripts/fuzz-smoke.sh BUILD_DIR [SECONDS]}
SECONDS_EACH=${2:-30}

mapfile -t TARGETS < <(find "$BUILD_DIR" -type f -perm -u+x \( -name 'fuzz_*' -o -name '*_fuzzer' \) \
                         -not -path '*/CMakeFiles/*' | sort)
if [ ${#TARGETS[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets under $BUILD_DIR" >&2
  exit 1
fi

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
failed=0
for target in "${TARGETS[@]}"; do
  name=$(basename "$target")
  short=${name#fuzz_}
  short=${short%_fuzzer}
  area=$(basename "$(dirname "$target")")
  corpus="$SCRATCH/$name"
  mkdir -p "$corpus"
  for seeds in "fuzz/$area/seeds/$short" "fuzz/$area/seeds"; do
    if [ -d "$seeds" ]; then
      find "$seeds" -maxdepth 1 -type f -exec cp {} "$corpus/" \;
      break
    fi
  done
  log="$SCRATCH/$name.log"
  artifacts="$SCRATCH/artifacts-$name"
  mkdir -p "$artifacts"
  if "$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo '?')
    echo "fuzz-smoke: $name: ok, $runs executions in ${SECONDS_EACH}s"
  else
    failed=1
    echo "fuzz-smoke: $name: FAILED" >&2
    tail -n 40 "$log" >&2
    # Kept in the current folder as crash-*, leak-*, timeout-* (ignored by git) to reproduce with
    # "$target <file>".
    for artifact in "$artifacts"/*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" .
      echo "fuzz-smoke: $name: kept ./$(basename "$artifact")" >&2
    done
  fi
done
exit $failed
