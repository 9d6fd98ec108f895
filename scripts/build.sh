#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options...]: configures (once) and builds the project with Ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "${VXBACKUP_JOBS:-$(nproc)}"
