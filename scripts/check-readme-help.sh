#!/usr/bin/env bash
# Checks that every help text README.md shows is what the built program prints. A help block is
#   <!-- help: praxor-isp-cli ARGS -->
#   ```text
#   ...the output of `praxor-isp-cli ARGS`...
#   ```
# Usage: scripts/check-readme-help.sh [PATH-TO-praxor-isp-cli]   (default build/src/cli/...)
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${1:-build/src/cli/praxor-isp-cli}
[ -x "$CLI" ] || { echo "check-readme-help: no program at $CLI" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Splits README.md into N.args (the arguments) and N.want (the block's text) per help block.
awk -v dir="$WORK" '
  /^<!-- help: praxor-isp-cli( .*)? -->$/ {
    n++; args = $0
    sub(/^<!-- help: praxor-isp-cli ?/, "", args); sub(/ -->$/, "", args)
    print args > (dir "/" n ".args"); close(dir "/" n ".args")
    printf "" > (dir "/" n ".want"); close(dir "/" n ".want")
    expect = 1; next
  }
  expect && /^```/ { expect = 0; inside = 1; next }
  inside && /^```$/ { inside = 0; next }
  inside { print >> (dir "/" n ".want"); close(dir "/" n ".want") }
' README.md

count=0
failed=0
for argsFile in "$WORK"/*.args; do
  [ -e "$argsFile" ] || break
  block=${argsFile%.args}
  read -r -a args <"$argsFile" || true
  "$CLI" "${args[@]}" >"$block.out" 2>&1 || true
  # Trailing blanks are not the text's business (editors strip them).
  sed -e 's/[[:space:]]*$//' "$block.want" >"$block.a"
  sed -e 's/[[:space:]]*$//' "$block.out" >"$block.b"
  if ! diff -u --label "README.md: praxor-isp-cli ${args[*]}" --label "praxor-isp-cli ${args[*]}" \
    "$block.a" "$block.b"; then
    failed=1
  fi
  count=$((count + 1))
done

if [ "$count" -eq 0 ]; then
  echo "check-readme-help: README.md shows no help block" >&2
  exit 1
fi
if [ "$failed" -ne 0 ]; then
  echo "check-readme-help: README.md's help text differs from --help (paste the output above)" >&2
  exit 1
fi
echo "check-readme-help: $count help texts in README.md match the program"
