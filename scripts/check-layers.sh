#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own. The layers, lowest
# first; folders on one line share a rank and may not include each other's headers either way
# only if they are different ranks (same-rank folders may include each other).
#   base                   0
#   security platform      1
#   webservices            2
#   access                 3
#   views Arbolet          4
#   shell                  5
#   headless               6
#   main.cpp (src/ root)   7
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: src/ of this checkout)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"

rank() {
  case $1 in
    security|platform) echo 1 ;;
    webservices) echo 2 ;;
    access) echo 3 ;;
    views|Arbolet) echo 4 ;;
    shell) echo 5 ;;
    headless) echo 6 ;;
    .) echo 7 ;;
    *) echo 0 ;;
  esac
}

upward=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}; rest=${rest#*:}
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$rest")
  [[ $header == */* ]] || continue
  from=$(dirname "${file#./}"); from=${from%%/*}
  to=${header%%/*}
  if (( $(rank "$to") > $(rank "$from") )); then
    echo "upward include: $file:${line#*:} includes $header ($to is above $from)"
    upward=$((upward + 1))
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' .)

if (( upward > 0 )); then
  echo "$upward upward include(s)" >&2
  exit 1
fi
