#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own, and names each such
# include. The layers, lowest first (folders of one rank may include each other):
LAYERS=(
  "base"
  "security platform"
  "soap"
  "access"
  "backup"
  "headless"
  "tree"
  "tabs"
  "window"
)
# Files directly in src/ (main.cpp) sit above every layer.
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: this checkout's src/)
set -euo pipefail
cd "${1:-"$(dirname "$0")/../src"}"

declare -A rank
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do rank[$folder]=$i; done
done
top=${#LAYERS[@]}

upward=0
while IFS=: read -r file line text; do
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
  [[ $header == */* ]] || continue # a header beside the file
  from=${file#./}
  if [[ $from == */* ]]; then from=${from%%/*}; else from=.; fi
  to=${header%%/*}
  from_rank=${rank[$from]:-$top}
  to_rank=${rank[$to]:-0}
  if (( to_rank > from_rank )); then
    echo "src/${file#./}:$line: includes \"$header\": $to lies above $from"
    upward=$((upward + 1))
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sort)

if (( upward > 0 )); then
  echo "$upward include(s) run upwards" >&2
  exit 1
fi
echo "layers: every include runs downwards"
