#!/usr/bin/env bash
# run.sh: installs what is missing, builds into build/ and shows a backup from end to end: it
# starts the reference server refserver over HTTPS (a self-signed certificate trusted through a
# generated operator settings file) with the demo account, its backup folders and document
# types, generates a small sample device in a temporary home folder, backs it up with
# "vxbackup --headless --job backup", prints the outcome and the server's listing of what
# arrived, and stops the server. The real home folder is never touched.
#   scripts/run.sh          the headless backup
#   scripts/run.sh --gui    the window, logged in to the same server with the same sample home
# Further arguments go to vxbackup (e.g. --verbose, --document-type Photos).
set -euo pipefail
cd "$(dirname "$0")/.."

# VXBACKUP_BUILD_DIR picks another build folder (default: build).
BUILD_DIR="${VXBACKUP_BUILD_DIR:-build}"
scripts/deps.sh
scripts/build.sh "$BUILD_DIR"

VXBACKUP="$PWD/$BUILD_DIR/src/vxbackup"
REFSERVER="$PWD/$BUILD_DIR/server/refserver"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-run.XXXXXX")"
SAMPLE_HOME="$WORK/home"
SERVER_DATA="$WORK/server-data"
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

# A small device: a few folders of pictures and documents, plus a thumbnail folder and a cache
# folder that a backup skips.
make_sample_device() {
  local home="$1"
  mkdir -p "$home/Documents/letters" "$home/Documents/.thumbnails" "$home/Pictures/holiday" \
           "$home/Pictures/cache" "$home/Music" "$home/Downloads"
  printf 'Dear reader,\nthis letter is backed up.\n' >"$home/Documents/letters/letter.txt"
  printf 'Second page.\n' >"$home/Documents/letters/letter-2.txt"
  printf '%%PDF-1.4 sample\n' >"$home/Documents/report.pdf"
  head -c 2048 /dev/urandom >"$home/Pictures/holiday/beach.jpg"
  head -c 3072 /dev/urandom >"$home/Pictures/holiday/sunset.png"
  head -c 1024 /dev/urandom >"$home/Pictures/cache/thumb.jpg"
  head -c 512 /dev/urandom >"$home/Documents/.thumbnails/report.jpg"
  head -c 4096 /dev/urandom >"$home/Music/song.mp3"
}

# Operator settings for this demonstration: fresh installation values, the shared values of the
# example, and the server's certificate as a trusted one.
write_operator_settings() {
  local certificate="$1"
  {
    grep -v -E '^(passwordInnerPassPhrase|passwordOuterPassPhrase|KEY|trustedCertificates)=' \
      vxbackup.conf.example
    echo "passwordInnerPassPhrase=$(cat /proc/sys/kernel/random/uuid)"
    echo "passwordOuterPassPhrase=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    echo "KEY=$(cat /proc/sys/kernel/random/uuid)"
    echo "trustedCertificates=$certificate"
  } >"$CONFIG"
}

# Starts refserver over HTTPS on a free port and sets PORT.
start_server() {
  "$REFSERVER" init --data "$SERVER_DATA" >/dev/null
  "$REFSERVER" cert --out "$WORK/cert" >/dev/null
  write_operator_settings "$WORK/cert/refserver.crt"
  mkfifo "$WORK/server.out"
  "$REFSERVER" --port 0 --data "$SERVER_DATA" --config "$CONFIG" \
    --tls-cert "$WORK/cert/refserver.crt" --tls-key "$WORK/cert/refserver.key" \
    >"$WORK/server.out" 2>"$WORK/server.log" &
  SERVER_PID=$!
  local line
  read -r line <"$WORK/server.out"
  PORT="${line##*:}"
  case "$PORT" in
    ''|*[!0-9]*) echo "refserver did not start: $line" >&2; cat "$WORK/server.log" >&2; exit 1 ;;
  esac
  echo "refserver: $line (demo account: login id demo, password demo)"
}

# Runs vxbackup with HOME and the XDG folders inside the sample home and the generated settings.
run_vxbackup() {
  mkdir -p "$SAMPLE_HOME/.runtime" && chmod 700 "$SAMPLE_HOME/.runtime"
  HOME="$SAMPLE_HOME" \
  XDG_CONFIG_HOME="$SAMPLE_HOME/.config" \
  XDG_DATA_HOME="$SAMPLE_HOME/.local/share" \
  XDG_CACHE_HOME="$SAMPLE_HOME/.cache" \
  XDG_RUNTIME_DIR="$SAMPLE_HOME/.runtime" \
  VXBACKUP_CONFIG="$CONFIG" \
    "$VXBACKUP" "$@"
}

make_sample_device "$SAMPLE_HOME"
start_server
PASSWORD="$(printf 'demo' | run_vxbackup --protect-password)"
LOGIN=("-loginId:demo" "-password:$PASSWORD" "-server:127.0.0.1:$PORT" "-secure:true"
       "-environment:Production")

if [ "${1:-}" = "--gui" ]; then
  shift
  echo "Sample device in $SAMPLE_HOME; choose a backup folder and a document type, then Backup."
  run_vxbackup "${LOGIN[@]}" "$@" || true
  exit 0
fi

echo "Backing up the sample device in $SAMPLE_HOME:"
status=0
run_vxbackup --headless --job backup --capture-queue "Phone Backups" "${LOGIN[@]}" "$@" || status=$?
case "$status" in
  0) echo "Outcome: the backup completed." ;;
  3) echo "Outcome: the login failed (exit code 3)." ;;
  *) echo "Outcome: the backup failed (exit code $status)." ;;
esac
echo
echo "What arrived on the server (refserver list):"
"$REFSERVER" list --data "$SERVER_DATA"
exit "$status"
