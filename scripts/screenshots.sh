#!/usr/bin/env bash
# screenshots.sh [OUT_DIR]: pictures of the window at work, for the README. Builds into build/,
# starts refserver over HTTPS with fault injection (a self-signed certificate trusted through a
# generated operator settings file), makes a sample device in a temporary home folder, and runs
# the window under Xvfb with a window manager (openbox) three times: through a login, a save in
# progress, the summary, an outage (the server refusing connections while uploads run) as a
# paused state and the queue resumed once the server is back, a second outage given up (both
# also in a dark palette) and the System tab; then started again, with the last summary kept;
# then started again at 200 % on a large screen, through Retry Failed, the login and the retried
# save. The PNG files go to OUT_DIR (default docs/screenshots). The real home folder is never
# touched.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT="$(realpath -m "${1:-docs/screenshots}")"
BUILD_DIR="${VXBACKUP_BUILD_DIR:-build}"
scripts/deps.sh
scripts/build.sh "$BUILD_DIR"

DRIVER="$PWD/$BUILD_DIR/tools/screenshots/screenshot_driver"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-shots.XXXXXX")"
. scripts/demo-server.sh
trap demo_cleanup EXIT

# A device worth a few seconds of uploads: photos in two folders, documents, a song, and the
# thumbnail and cache folders a backup skips.
make_sample_device() {
  local home="$1" i
  mkdir -p "$home/Pictures/holiday" "$home/Pictures/family" "$home/Pictures/.thumbnails" \
           "$home/Documents/letters" "$home/Music" "$home/Downloads/cache"
  for i in $(seq 1 8); do head -c $((400000 + i * 37000)) /dev/urandom >"$home/Pictures/holiday/beach-$i.jpg"; done
  for i in $(seq 1 4); do head -c $((250000 + i * 51000)) /dev/urandom >"$home/Pictures/family/birthday-$i.png"; done
  head -c 2048 /dev/urandom >"$home/Pictures/.thumbnails/beach-1.jpg"
  printf 'Dear reader,\nthis letter is backed up.\n' >"$home/Documents/letters/letter.txt"
  printf '%%PDF-1.4 sample\n' >"$home/Documents/tax-return-2026-with-a-rather-long-name.pdf"
  head -c 700000 /dev/urandom >"$home/Music/song.mp3"
  head -c 1024 /dev/urandom >"$home/Downloads/cache/page.html"
  printf 'not a backed-up type\n' >"$home/Documents/notes.tmp"
}

make_sample_device "$SAMPLE_HOME"
start_server --faults
# The outage is given up after 30 s here rather than the default two minutes.
sed -i 's/^outageGiveUp=.*/outageGiveUp=30/' "$CONFIG"
mkdir -p "$OUT"
PASSWORD="$(printf 'demo' | run_vxbackup --protect-password)"

# SCREEN (WIDTHxHEIGHT), SCALE and driver arguments: one run of the window under Xvfb with
# openbox, its windows scaled by SCALE.
drive() {
  local screen="$1" scale="$2"; shift 2
  in_sample_home xvfb-run -a -s "-screen 0 ${screen}x24" sh -c 'openbox & sleep 1; exec "$@"' drive \
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "$DRIVER" --control "https://127.0.0.1:$PORT" \
    --cacert "$WORK/cert/refserver.crt" --out "$OUT" --device "$SAMPLE_HOME" "$@" \
    "-loginId:demo" "-password:$PASSWORD" "-server:127.0.0.1:$PORT" "-secure:true" "-environment:"
}
drive 1280x800 1
drive 1280x800 1 --restart --prefix 10-
drive 2560x1600 2 --restart --retry --prefix 11-double-scale-
echo "Screenshots in $OUT:"
ls -1 "$OUT"
