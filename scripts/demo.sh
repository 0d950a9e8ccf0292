#!/usr/bin/env bash
# Sets up and builds praxor-isp, starts a simulated device on the virtual HID bus and runs the
# main job against it. With a real device attached, run praxor-isp-cli without --hid instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target praxor-isp-cli -j"$(nproc)" >build-demo.log 2>&1 ||
  { cat build-demo.log; echo "demo: build failed" >&2; exit 1; }
CLI=build/src/cli/praxor-isp-cli

RUN_DIR=$(mktemp -d)
SOCKET="$RUN_DIR/bus.sock"
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -rf "$RUN_DIR"' EXIT

# A blank MCU-A01 sits in its boot loader on the simulated bus.
"$CLI" sim --socket "$SOCKET" --device model=MCU-A01,blank >"$RUN_DIR/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do [ -S "$SOCKET" ] && break; sleep 0.05; done
[ -S "$SOCKET" ] || { cat "$RUN_DIR/sim.log"; echo "demo: the simulator did not start" >&2; exit 1; }

"$CLI" --hid "socket:$SOCKET" probe --chip MCU-A01
