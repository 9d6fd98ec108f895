#!/usr/bin/env bash
# install-check.sh: makes the Debian package (scripts/package.sh), installs it with apt-get as a
# user would, and runs the installed programs from /usr/bin: vxbackup --version, a headless
# list-folders job in a throw-away home folder, refserver --help; systemd-analyze verifies the
# installed user units. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
deb="$(scripts/package.sh)"
echo "Installing $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --reinstall "$(realpath "$deb")" >/dev/null
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
/usr/bin/vxbackup --version
env -u XDG_RUNTIME_DIR HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" VXBACKUP_CONFIG= /usr/bin/vxbackup --headless --job list-folders
/usr/bin/refserver --help >/dev/null
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
XDG_RUNTIME_DIR="$home/runtime" systemd-analyze --user verify \
    /usr/lib/systemd/user/vxbackup-backup.service /usr/lib/systemd/user/vxbackup-backup.timer
echo "The installed package works."
