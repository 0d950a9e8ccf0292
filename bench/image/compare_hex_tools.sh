#!/usr/bin/env bash
# Whole-process time of reading a HEX file of a full 64 KiB image, ours against two common tools:
#   praxor-isp-cli info FILE --chip MCU-B01
#   srec_cat FILE -intel -o /dev/null -binary          (package srecord)
#   objcopy -I ihex -O binary FILE /dev/null           (package binutils)
# Prints the mean wall time of each over RUNS runs and how many times faster ours is.
#   bench/image/compare_hex_tools.sh PATH/TO/praxor-isp-cli [RUNS]     (default 200 runs)
# A tool that is not installed is skipped with a note.
set -euo pipefail
CLI=${1:?usage: compare_hex_tools.sh PATH/TO/praxor-isp-cli [RUNS]}
RUNS=${2:-200}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
HEX="$WORK/image64k.hex"

# 4,096 records of 16 bytes with correct checksums, CR LF line ends.
awk 'BEGIN {
  for (a = 0; a < 65536; a += 16) {
    sum = 16 + int(a / 256) + a % 256
    line = sprintf(":10%04X00", a)
    for (i = 0; i < 16; i++) { b = ((a + i) * 7) % 256; line = line sprintf("%02X", b); sum += b }
    printf "%s%02X\r\n", line, (256 - sum % 256) % 256
  }
  printf ":00000001FF\r\n"
}' > "$HEX"

# Mean wall time of a command in microseconds over RUNS runs (output discarded).
mean_us() {
  local start end
  "$@" > /dev/null 2>&1 || { echo "fail"; return; }
  start=$(date +%s%N)
  for ((i = 0; i < RUNS; i++)); do "$@" > /dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(( (end - start) / RUNS / 1000 ))
}

echo "HEX file: $(wc -c < "$HEX") bytes, 64 KiB image; $RUNS runs each"
ours=$(mean_us "$CLI" info "$HEX" --chip MCU-B01)
if [ "$ours" = fail ]; then
  echo "praxor-isp-cli info failed on the file" >&2
  exit 1
fi
printf '%-44s %8s us\n' "praxor-isp-cli info" "$ours"
compare() {
  local label=$1 tool=$2; shift 2
  if ! command -v "$tool" > /dev/null; then
    printf '%-44s %s\n' "$label" "skipped ($tool not installed)"
    return
  fi
  local theirs
  theirs=$(mean_us "$tool" "$@")
  if [ "$theirs" = fail ]; then
    printf '%-44s %s\n' "$label" "skipped ($tool failed on the file)"
    return
  fi
  printf '%-44s %8s us   ours is %s x as fast\n' "$label" "$theirs" \
    "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')"
}
compare "srec_cat -intel -o /dev/null -binary" srec_cat "$HEX" -intel -o /dev/null -binary
compare "objcopy -I ihex -O binary" objcopy -I ihex -O binary "$HEX" /dev/null
