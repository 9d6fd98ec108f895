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
# The build is quiet unless it fails; it configures build/ as scripts/test.sh does, so running
# one after the other reuses the build.
echo "Building into $BUILD_DIR/ (quiet unless it fails; the first build takes a few minutes)."
build_log="$(mktemp)"
if ! { scripts/deps.sh && scripts/build.sh "$BUILD_DIR" -DVXBACKUP_WERROR=ON -DVXBACKUP_BUILD_BENCH=ON; } \
     >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-run.XXXXXX")"
. scripts/demo-server.sh
trap demo_cleanup EXIT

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

make_sample_device "$SAMPLE_HOME"
start_server
echo "refserver: $SERVER_READY_LINE (demo account: login id demo, password demo)"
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
  2) echo "Outcome: the command line was refused (exit code 2)." ;;
  3) echo "Outcome: the server refused the login (exit code 3)." ;;
  4) echo "Outcome: the server could not be reached (exit code 4)." ;;
  5) echo "Outcome: stopped by a signal (exit code 5)." ;;
  *) echo "Outcome: the backup failed (exit code $status)." ;;
esac
echo
echo "What arrived on the server (refserver list):"
"$REFSERVER" list --data "$SERVER_DATA"
exit "$status"
