#!/usr/bin/env bash
# bench/run.sh [--full] [--rounds N] [--write] [--keep]
#
# Measures the walk, the file cache, uploads and peak memory side by side with find, a plain
# write and curl, in one run: every measure and its reference alternate over N rounds (default
# 3) after one warm-up round, and the table shows the medians and their ratio.
#
#   (default)  small sizes, about a minute: 10,000 files in 200 folders, ten 20 MB files,
#              200 files of 10 KB, one 200 MB file
#   --full     the budgets' sizes, several minutes: 100,000 files in 2,000 folders, ten 100 MB
#              files, 1,000 files of 10 KB, one 1 GB file
#   --rounds N rounds after the warm-up
#   --write    also writes the table to bench/results.md
#   --keep     keeps the temporary folder (its path is printed)
#
# Needs a build with -DVXBACKUP_BUILD_BENCH=ON: VXBACKUP_BUILD_DIR (default build-bench, then
# build) holds vxbackup, refserver and bench_driver. Everything is generated in a temporary
# folder under ${TMPDIR:-/tmp}, which is removed at the end; the servers listen on 127.0.0.1.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
full=0
rounds=3
write=0
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --rounds) rounds="$2"; shift ;;
    --write) write=1 ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

build="${VXBACKUP_BUILD_DIR:-}"
if [ -z "$build" ]; then
  for candidate in build-bench build; do
    if [ -x "$root/$candidate/bench/bench_driver" ]; then build="$root/$candidate"; break; fi
  done
fi
[ -n "$build" ] || { echo "run.sh: no build with bench_driver; run scripts/test.sh, or: scripts/build.sh build -DVXBACKUP_BUILD_BENCH=ON" >&2; exit 1; }
case "$build" in /*) ;; *) build="$root/$build" ;; esac
vxbackup="$build/src/vxbackup"
refserver="$build/server/refserver"
driver="$build/bench/bench_driver"
for program in "$vxbackup" "$refserver" "$driver"; do
  [ -x "$program" ] || { echo "run.sh: $program is missing; build it first" >&2; exit 1; }
done
for tool in find curl md5sum /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done

if [ "$full" = 1 ]; then
  walk_folders=2000; big_count=10; big_mb=100; small_count=1000; huge_mb=1024
else
  walk_folders=200; big_count=10; big_mb=20; small_count=200; huge_mb=200
fi
if [ "$full" = 1 ]; then sizes="the budgets' sizes (--full)"; else sizes="small sizes (--full for the budgets' sizes)"; fi
files_per_folder=50
walk_files=$((walk_folders * files_per_folder))

work="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-bench.XXXXXX")"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
  rm -rf "$work/server"
}
cleanup() {
  stop_server
  if [ "$keep" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

say() { echo "== $*" >&2; }
now() { echo "${EPOCHREALTIME/,/.}"; }
# Milliseconds between two now() values.
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) * 1000 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# The value of "NAME VALUE" in a driver's output.
field() { awk -v name="$1" '$1 == name { print $2 }' <<<"$2"; }
peak_kb() { awk -F': *' '/Maximum resident set size/ { print $2 }' "$1"; }

# --- The client's private folders and settings --------------------------------------------
home="$work/home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.runtime"
chmod 700 "$home/.runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.runtime" QT_QPA_PLATFORM=offscreen
config="$work/vxbackup.conf"
cat >"$config" <<EOF
defaultServerEntry=imaging.example.com:443
passwordInnerPassPhrase=$(cat /proc/sys/kernel/random/uuid)
passwordOuterPassPhrase=$(head -c 6 /dev/urandom | md5sum | head -c 8)
KEY=$(cat /proc/sys/kernel/random/uuid)
NETKEY=6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84
formatPassPhrase=Fm7kQ2x
storageNamespace=http://storage.webservice.imaging.example.com
generalNamespace=http://general.webservice.imaging.example.com
defaultServerHost=localhost
trustedCertificates=
EOF
chmod 600 "$config"
export VXBACKUP_CONFIG="$config"
password="demo"
protected="$(printf '%s\n' "$password" | "$vxbackup" --protect-password --config "$config")"
digest="$(printf '%s' "$password" | md5sum | cut -d' ' -f1)"

# --- refserver: a fresh data folder for every upload round ----------------------------------
port=""
start_server() {
  stop_server
  mkdir -p "$work/server"
  "$refserver" init --data "$work/server/data" >/dev/null
  "$refserver" --port 0 --data "$work/server/data" --config "$config" \
    >"$work/server/out" 2>"$work/server/log" &
  server_pid=$!
  for _ in $(seq 1 200); do
    port="$(sed -n 's|^listening on http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$work/server/out")"
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "run.sh: refserver did not start:" >&2; cat "$work/server/log" >&2; exit 1
}

# A headless backup of the device folder DIR (its home): prints the milliseconds from the first
# progress line of an upload ("Uploaded N/M bytes...", shown once the first bytes are sent) to
# the completion line; the status lines are stamped as they arrive.
# With a file name as the third argument the process runs under /usr/bin/time -v into it.
backup() {
  local device="$1" expected="$2" timefile="${3:-}"
  local -a command=("$vxbackup" --headless --job backup --capture-queue "Phone Backups"
    --document-type Photos -loginId:demo "-password:$protected" "-server:127.0.0.1:$port"
    -secure:false -environment:)
  [ -n "$timefile" ] && command=(/usr/bin/time -v -o "$timefile" "${command[@]}")
  rm -f "$device/.local/share/vxbackup/backedupfiles.xml"
  local first="" last="" line
  while IFS= read -r line; do
    case "$line" in
      "Uploaded "*) [ -n "$first" ] || first="$(now)" ;;
      "Backup complete."*) last="$(now)"; echo "$line" >"$work/last-status" ;;
    esac
  done < <(HOME="$device" XDG_CONFIG_HOME="$device/.config" XDG_DATA_HOME="$device/.local/share" \
             XDG_CACHE_HOME="$device/.cache" "${command[@]}" 2>"$work/client-err")
  if [ -z "$first" ] || [ -z "$last" ] || ! grep -q "Backup complete. $expected files saved." "$work/last-status"; then
    echo "run.sh: the backup of $device did not complete as expected:" >&2
    cat "$work/last-status" "$work/client-err" >&2 2>/dev/null || true
    exit 1
  fi
  rm -f "$work/last-status"
  ms_between "$first" "$last"
}

# A folder id on the server for curl's uploads: the backup folder "Phone Backups".
curl_parent=1
# curl posting every file of the folder to the servlet one after another in one process, with
# the client's form fields; prints the milliseconds.
curl_upload() {
  local folder="$1" args=() file start end
  while IFS= read -r file; do
    [ ${#args[@]} -eq 0 ] || args+=(--next)
    args+=(-s -o /dev/null -F loginId=demo -F "password=$digest" -F "parentId=$curl_parent"
           -F "fileName=$(basename "$file")" -F "Filedata=@$file" "http://127.0.0.1:$port/axis/StorageServlet")
  done < <(find "$folder" -type f | sort)
  start="$(now)"
  curl "${args[@]}"
  end="$(now)"
  ms_between "$start" "$end"
}

# A device: HOME with Documents/NAME holding COUNT files of SIZE bytes each, 500 to a folder
# (a run queues at most 999 files from one folder).
make_device() {
  local device="$1" name="$2" count="$3" size="$4" i folder
  mkdir -p "$device/.config" "$device/.local/share" "$device/.cache"
  for ((i = 0; i < count; i++)); do
    folder="$device/Documents/$name/$(printf 'set%02d' $((i / 500)))"
    mkdir -p "$folder"
    head -c "$size" /dev/urandom >"$folder/$(printf 'part%04d.bin' "$i")"
  done
}

rows=()
add_row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }

# --- Walk and file cache ------------------------------------------------------------------
tree="$work/tree"
say "generating $walk_files files in $walk_folders folders"
"$driver" make-tree "$tree" "$walk_folders" "$files_per_folder"
"$driver" make-cache "$tree" >/dev/null
extra="$work/extra.txt"
echo "one more" >"$extra"

walk_ms=(); find_ms=(); read_ms=(); rewrite_ms=(); plain_ms=(); replace_ms=()
for ((round = 0; round <= rounds; round++)); do
  say "walk and cache, round $round of $rounds"
  start="$(now)"; find "$tree" -type f -printf '%s %T@ %f\n' >/dev/null; end="$(now)"
  f="$(ms_between "$start" "$end")"
  out="$("$driver" walk "$tree")"
  [ "$(field queued "$out")" = 0 ] || { echo "run.sh: the walk queued files that are in the cache" >&2; exit 1; }
  [ "$(field records "$out")" = "$walk_files" ] || { echo "run.sh: the cache does not hold $walk_files records" >&2; exit 1; }
  rw="$("$driver" rewrite "$extra")"
  if [ "$round" -gt 0 ]; then
    find_ms+=("$f"); walk_ms+=("$(field walk "$out")"); read_ms+=("$(field readFileCache "$out")")
    rewrite_ms+=("$(field addToFileCache "$rw")"); plain_ms+=("$(field plainWrite "$rw")")
    replace_ms+=("$(field plainReplace "$rw")")
  fi
done
/usr/bin/time -v -o "$work/walk.time" "$driver" walk "$tree" >/dev/null
walk_rss=$(( $(peak_kb "$work/walk.time") / 1024 ))
cache_kb=$(( $(stat -c %s "$XDG_DATA_HOME/vxbackup-bench/backedupfiles.xml") / 1024 ))
rm -rf "$tree"

m_walk="$(median "${walk_ms[@]}")"; m_find="$(median "${find_ms[@]}")"
m_read="$(median "${read_ms[@]}")"; m_rewrite="$(median "${rewrite_ms[@]}")"; m_plain="$(median "${plain_ms[@]}")"
m_replace="$(median "${replace_ms[@]}")"
add_row "walk of $walk_files files in $walk_folders folders, all in the cache" "$m_walk ms" "find: $m_find ms" \
  "$(ratio "$m_walk" "$m_find")" "<= 2.0" "$(awk -v r="$(ratio "$m_walk" "$m_find")" 'BEGIN { print (r <= 2.0 ? "ok" : "over") }')"
add_row "readFileCache of $walk_files records with existence checks" "$m_read ms" "the walk: $m_walk ms" \
  "$(ratio "$m_read" "$m_walk")" "<= 2.0" "$(awk -v r="$(ratio "$m_read" "$m_walk")" 'BEGIN { print (r <= 2.0 ? "ok" : "over") }')"
add_row "addToFileCache + write of $walk_files records (${cache_kb} KB)" "$m_rewrite ms" "plain write: $m_plain ms (with a rename over the file: $m_replace ms)" \
  "$(ratio "$m_rewrite" "$m_plain")" "<= 3.0" "$(awk -v r="$(ratio "$m_rewrite" "$m_plain")" 'BEGIN { print (r <= 3.0 ? "ok" : "over") }')"

# --- Uploads --------------------------------------------------------------------------------
upload_round() {
  # name count size: alternates a headless backup and curl over the rounds; sets up_ms, curl_ms
  local name="$1" count="$2" size="$3" round device="$work/device-$1"
  make_device "$device" "$name" "$count" "$size"
  up_ms=(); curl_ms=()
  for ((round = 0; round <= rounds; round++)); do
    say "$name uploads, round $round of $rounds"
    start_server
    local u c
    u="$(backup "$device" "$count")"
    c="$(curl_upload "$device/Documents/$name")"
    if [ "$round" -gt 0 ]; then up_ms+=("$u"); curl_ms+=("$c"); fi
  done
  stop_server
  rm -rf "$device"
}

say "generating $big_count files of $big_mb MB"
upload_round big "$big_count" $((big_mb * 1024 * 1024))
m_up="$(median "${up_ms[@]}")"; m_curl="$(median "${curl_ms[@]}")"
total_mb=$((big_count * big_mb))
throughput() { awk -v mb="$1" -v ms="$2" 'BEGIN { printf "%.0f", mb / (ms / 1000) }'; }
t_ratio="$(ratio "$m_curl" "$m_up")"
add_row "$big_count files of $big_mb MB uploaded (throughput)" "$(throughput "$total_mb" "$m_up") MB/s ($m_up ms)" \
  "curl: $(throughput "$total_mb" "$m_curl") MB/s ($m_curl ms)" "$t_ratio" ">= 0.9" \
  "$(awk -v r="$t_ratio" 'BEGIN { print (r >= 0.9 ? "ok" : "under") }')"

say "generating $small_count files of 10 KB"
upload_round small "$small_count" 10240
m_up="$(median "${up_ms[@]}")"; m_curl="$(median "${curl_ms[@]}")"
per_up="$(awk -v ms="$m_up" -v n="$small_count" 'BEGIN { printf "%.1f", ms / n }')"
per_curl="$(awk -v ms="$m_curl" -v n="$small_count" 'BEGIN { printf "%.1f", ms / n }')"
add_row "$small_count files of 10 KB uploaded (per file)" "$per_up ms" "curl: $per_curl ms" \
  "$(ratio "$per_up" "$per_curl")" "reported" \
  "$(awk -v a="$per_up" -v b="$per_curl" 'BEGIN { printf "%.1f ms/file beyond curl", a - b }')"

# --- Peak memory of a 1 GB upload ------------------------------------------------------------
say "peak memory while uploading one $huge_mb MB file"
device="$work/device-huge"
mkdir -p "$device/Documents/huge" "$device/.config" "$device/.local/share" "$device/.cache"
head -c $((huge_mb * 1024 * 1024)) /dev/urandom >"$device/Documents/huge/whole.bin"
start_server
backup "$device" 1 "$work/huge.time" >/dev/null
stop_server
rm -rf "$device"
huge_rss=$(( $(peak_kb "$work/huge.time") / 1024 ))
add_row "peak RSS: the $walk_files-file walk with its cache" "$walk_rss MB" "" "" "<= 120 MB" \
  "$([ "$walk_rss" -le 120 ] && echo ok || echo over)"
add_row "peak RSS: uploading one $huge_mb MB file" "$huge_rss MB" "" "" "<= 80 MB" \
  "$([ "$huge_rss" -le 80 ] && echo ok || echo over)"

# --- The table ------------------------------------------------------------------------------
machine="$(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) memory"
table="$(
  echo "Medians of $rounds rounds after a warm-up, $sizes; $machine; $(date -u +%Y-%m-%d)."
  echo
  echo "| measure | vxbackup | reference | ratio | budget | result |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
)"
echo "$table"
if [ "$write" = 1 ]; then
  { echo "# Benchmark results"; echo; echo "Written by \`bench/run.sh --write\`."; echo; echo "$table"; } >"$root/bench/results.md"
  say "wrote bench/results.md"
fi
