#!/usr/bin/env bash
# screenshots.sh [OUT_DIR]: pictures of the window at work, for the README. Builds into build/,
# starts refserver over HTTPS with fault injection (a self-signed certificate trusted through a
# generated operator settings file), makes a sample device in a temporary home folder, and runs
# the window under Xvfb through a login, a save in progress, the summary, an outage (the server
# refusing connections while uploads run, then given up) and the System tab. The PNG files go
# to OUT_DIR (default docs/screenshots). The real home folder is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT="$(realpath -m "${1:-docs/screenshots}")"
BUILD_DIR="${VXBACKUP_BUILD_DIR:-build}"
scripts/deps.sh
scripts/build.sh "$BUILD_DIR"

DRIVER="$PWD/$BUILD_DIR/tools/screenshots/screenshot_driver"
REFSERVER="$PWD/$BUILD_DIR/server/refserver"
VXBACKUP="$PWD/$BUILD_DIR/src/vxbackup"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-shots.XXXXXX")"
SAMPLE_HOME="$WORK/home"
CONFIG="$WORK/vxbackup.conf"
SERVER_PID=""

cleanup() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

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

write_operator_settings() {
  {
    grep -v -E '^(passwordInnerPassPhrase|passwordOuterPassPhrase|KEY|trustedCertificates)=' \
      vxbackup.conf.example
    echo "passwordInnerPassPhrase=$(cat /proc/sys/kernel/random/uuid)"
    echo "passwordOuterPassPhrase=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    echo "KEY=$(cat /proc/sys/kernel/random/uuid)"
    echo "trustedCertificates=$1"
  } >"$CONFIG"
}

start_server() {
  "$REFSERVER" init --data "$WORK/server-data" >/dev/null
  "$REFSERVER" cert --out "$WORK/cert" >/dev/null
  write_operator_settings "$WORK/cert/refserver.crt"
  mkfifo "$WORK/server.out"
  "$REFSERVER" --port 0 --data "$WORK/server-data" --config "$CONFIG" --faults \
    --tls-cert "$WORK/cert/refserver.crt" --tls-key "$WORK/cert/refserver.key" \
    >"$WORK/server.out" 2>"$WORK/server.log" &
  SERVER_PID=$!
  local line
  read -r line <"$WORK/server.out"
  PORT="${line##*:}"
  case "$PORT" in
    ''|*[!0-9]*) echo "refserver did not start: $line" >&2; cat "$WORK/server.log" >&2; exit 1 ;;
  esac
}

in_sample_home() {
  mkdir -p "$SAMPLE_HOME/.runtime" && chmod 700 "$SAMPLE_HOME/.runtime"
  HOME="$SAMPLE_HOME" XDG_CONFIG_HOME="$SAMPLE_HOME/.config" XDG_DATA_HOME="$SAMPLE_HOME/.local/share" \
  XDG_CACHE_HOME="$SAMPLE_HOME/.cache" XDG_RUNTIME_DIR="$SAMPLE_HOME/.runtime" VXBACKUP_CONFIG="$CONFIG" \
    "$@"
}

make_sample_device "$SAMPLE_HOME"
start_server
mkdir -p "$OUT"
in_sample_home xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
  "$DRIVER" --control "https://127.0.0.1:$PORT" --cacert "$WORK/cert/refserver.crt" \
  --out "$OUT" --device "$SAMPLE_HOME" \
  "-loginId:demo" "-password:$(printf 'demo' | in_sample_home "$VXBACKUP" --protect-password)" \
  "-server:127.0.0.1:$PORT" "-secure:true" "-environment:"
echo "Screenshots in $OUT:"
ls -1 "$OUT"
