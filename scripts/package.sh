#!/usr/bin/env bash
# package.sh [OUT_DIR]: builds a Release tree in build-package/ and makes the Debian package
# vxbackup_VERSION_amd64.deb with CPack (dependencies found by dpkg-shlibdeps), written to
# OUT_DIR (default: build-package). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build-package}")"
scripts/deps.sh >/dev/null
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { scripts/build.sh build-package -DCMAKE_BUILD_TYPE=Release -DVXBACKUP_WERROR=ON \
       && (cd build-package && cpack -G DEB -B "$out.tmp"); } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
mkdir -p "$out"
deb="$(ls "$out.tmp"/vxbackup_*_amd64.deb)"
mv "$deb" "$out/"
rm -rf "$out.tmp"
echo "$out/${deb##*/}"
