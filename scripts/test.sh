#!/usr/bin/env bash
# Sets up, builds and runs every test.  scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
scripts/setup.sh
scripts/build.sh "$BUILD_DIR" "$@"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
