#!/usr/bin/env bash
# run.sh: installs what is missing, builds into build/ and runs the main job on a small sample
# device generated in a temporary home folder (the real home folder is never touched).
#   scripts/run.sh          the headless job (for now: the folders a backup would visit)
#   scripts/run.sh --gui    the window, with the same temporary home
set -euo pipefail
cd "$(dirname "$0")/.."

# VXBACKUP_BUILD_DIR picks another build folder (default: build).
BUILD_DIR="${VXBACKUP_BUILD_DIR:-build}"
scripts/deps.sh
scripts/build.sh "$BUILD_DIR"

VXBACKUP="$PWD/$BUILD_DIR/src/vxbackup"
SAMPLE_HOME="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-run.XXXXXX")"
trap 'rm -rf "$SAMPLE_HOME"' EXIT

# A small device: the typical folders with a few files, plus folders a backup skips.
make_sample_device() {
  local home="$1"
  mkdir -p "$home/Documents/letters" "$home/Documents/.thumbnails" "$home/Pictures/holiday" \
           "$home/Pictures/cache" "$home/Music" "$home/Downloads" "$home/projects/src"
  printf 'Dear reader,\n' >"$home/Documents/letters/letter.txt"
  printf '%%PDF-1.4 sample\n' >"$home/Documents/report.pdf"
  head -c 2048 /dev/urandom >"$home/Pictures/holiday/beach.jpg"
  head -c 1024 /dev/urandom >"$home/Pictures/cache/thumb.jpg"
  head -c 4096 /dev/urandom >"$home/Music/song.mp3"
  printf 'int main() {}\n' >"$home/projects/src/main.c"
}

# Runs vxbackup with HOME and the XDG folders inside the sample home.
run_vxbackup() {
  mkdir -p "$SAMPLE_HOME/.runtime" && chmod 700 "$SAMPLE_HOME/.runtime"
  HOME="$SAMPLE_HOME" \
  XDG_CONFIG_HOME="$SAMPLE_HOME/.config" \
  XDG_DATA_HOME="$SAMPLE_HOME/.local/share" \
  XDG_CACHE_HOME="$SAMPLE_HOME/.cache" \
  XDG_RUNTIME_DIR="$SAMPLE_HOME/.runtime" \
    "$VXBACKUP" "$@"
}

make_sample_device "$SAMPLE_HOME"

if [ "${1:-}" = "--gui" ]; then
  shift
  run_vxbackup "$@"
  exit $?
fi

echo "Sample device in $SAMPLE_HOME; the folders a backup would visit:"
run_vxbackup --headless --job list-folders "$@"
