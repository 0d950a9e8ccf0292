#!/usr/bin/env bash
# Sets up and builds praxor-isp, then runs the main job headless against a simulated device: the
# demo customer device (the imaginary "Nimbus" keypad of data/demo) is served on the virtual HID
# bus, and the demo settings package updates it as the one-button updater would, progress to the
# end. The keypad's flash is then compared with the demo firmware.
# With a real device attached, run praxor-isp-cli without --hid instead.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PRAXOR_BUILD_DIR:-build}
scripts/setup.sh
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target praxor-isp-cli praxor_demo_package -j"$(nproc)" >build-demo.log 2>&1 ||
  { cat build-demo.log; echo "demo: build failed" >&2; exit 1; }
CLI=$BUILD/src/cli/praxor-isp-cli
PACKAGE=$BUILD/data/demo/Settings.zip
FIRMWARE=data/demo/Settings/FWFiles/nimbus_a01.kmf

RUN_DIR=$(mktemp -d)
SOCKET="$RUN_DIR/bus.sock"
SIM_PID=
trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$RUN_DIR"' EXIT

# The keypad in its own firmware (version 0100, country 2) on an MCU-A01, whose boot loader takes
# the updater's default ISP password. At exit the simulator writes its flash to device-0.bin.
"$CLI" sim --socket "$SOCKET" --dump-flash "$RUN_DIR" \
  --device model=MCU-A01,vid=0x1A2B,pid=0x0A01,release=0x0100,fw=0x0100,country=2,password=80417263 \
  >"$RUN_DIR/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do [ -S "$SOCKET" ] && break; sleep 0.05; done
[ -S "$SOCKET" ] || { cat "$RUN_DIR/sim.log"; echo "demo: the simulator did not start" >&2; exit 1; }

"$CLI" --hid "socket:$SOCKET" update --package "$PACKAGE" --yes

kill -TERM "$SIM_PID"
wait "$SIM_PID" || true
SIM_PID=
# The boot loader verifies the first 16 KiB of an MCU-A01: they must be the firmware file's data.
tail -c +257 "$FIRMWARE" | head -c 16384 >"$RUN_DIR/expected.bin"
if cmp -s -n 16384 "$RUN_DIR/expected.bin" "$RUN_DIR/device-0.bin"; then
  echo "demo: the simulated keypad now holds the demo firmware ($FIRMWARE, 16384 bytes compared)"
else
  cat "$RUN_DIR/sim.log"
  echo "demo: the simulated keypad does not hold the demo firmware" >&2
  exit 1
fi
