#!/usr/bin/env bash
# bench/run.sh [--full] [--rounds N] [--only PARTS] [--write] [--keep]
#
# Measures whole processes side by side in one run: the headless client against curl (one
# process with keep-alive, and one process per file) posting or fetching the same files on the
# same refserver, and the client's walk against find. Every measure alternates with its reference
# over N rounds (default 3) after one warm-up round; the table shows medians and their ratio.
# The client's times and CPU are taken beyond an idle run (the same job on an empty device:
# start, login, exit).
#
#   (default)  small sizes, a few minutes: ten 20 MB files, 400 files of 10 KB, 20,000 files
#              in 400 folders, 60,000 for the peak memory of the walk, 200,000 for the large tree
#   --full     the budgets' sizes: ten 100 MB files, 2,000 files of 10 KB, 999 files with a
#              100,000-record cache, 100,000 files in 2,000 folders, 300,000 for the peak memory,
#              a million for the large tree (made at the start of its part, removed after it)
#   --rounds N rounds after the warm-up
#   --only P   only these parts, comma-separated: uploads, small, cache, writes, walk, holdings,
#              million, hostile, refserver, outage (only their rows; --write is refused)
#   --write    also writes the table, the machine, the date and the load to bench/results.md
#              (a row that misses its goal carries its cause from bench/known-misses.txt)
#   --keep     keeps the temporary folder (its path is printed)
#
# Needs a build with -DVXBACKUP_BUILD_BENCH=ON: VXBACKUP_BUILD_DIR (default build-bench, then
# build) holds vxbackup, refserver and bench_driver. Everything is generated in a temporary
# folder under ${TMPDIR:-/tmp}, removed at the end; the servers listen on 127.0.0.1 only.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
full=0; rounds=3; write=0; keep=0; only=
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --rounds) rounds="$2"; shift ;;
    --only) only=",$2,"; shift ;;
    --write) write=1 ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$only" ] && [ "$write" = 1 ]; then echo "run.sh: --write needs every part" >&2; exit 2; fi
# Whether the named part is measured in this run.
part() { [ -z "$only" ] || [[ "$only" == *",$1,"* ]]; }

build="${VXBACKUP_BUILD_DIR:-}"
if [ -z "$build" ]; then
  for candidate in build-bench build; do
    if [ -x "$root/$candidate/bench/bench_driver" ]; then build="$root/$candidate"; break; fi
  done
fi
[ -n "$build" ] || { echo "run.sh: no build with bench_driver; run scripts/test.sh, or: scripts/build.sh build -DVXBACKUP_BUILD_BENCH=ON" >&2; exit 1; }
case "$build" in /*) ;; *) build="$root/$build" ;; esac
vxbackup="$build/src/vxbackup"; refserver="$build/server/refserver"; driver="$build/bench/bench_driver"
hostile="$build/bench/bench_hostile_server"; attacks="$build/bench/bench_refserver_attacks"
for program in "$vxbackup" "$refserver" "$driver" "$hostile" "$attacks"; do
  [ -x "$program" ] || { echo "run.sh: $program is missing; build it first" >&2; exit 1; }
done
for tool in find curl md5sum openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done

if [ "$full" = 1 ]; then
  big_mb=100; small_count=2000; tiny_count=999; cached_folders=2000; walk_folders=2000; memory_folders=6000; million_folders=20000
  sizes="the budgets' sizes (--full)"
else
  big_mb=20; small_count=400; tiny_count=200; cached_folders=400; walk_folders=400; memory_folders=1200; million_folders=4000
  sizes="small sizes (--full for the budgets' sizes)"
fi
big_count=10; per_folder=50; per_process_files=200
million_files=$((million_folders * per_folder)); walk_files=$((walk_folders * per_folder)); cached_files=$((cached_folders * per_folder)); memory_files=$((memory_folders * per_folder))

work="$(mktemp -d "${TMPDIR:-/tmp}/vxbackup-bench.XXXXXX")"
server_pid=""; server_dir=""; servers=0
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    while kill -0 "$server_pid" 2>/dev/null; do sleep 0.02; done
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
  [ -z "$server_dir" ] || rm -rf "$server_dir"
  server_dir=""
}
main_shell=$BASHPID
cleanup() {
  [ "$BASHPID" = "$main_shell" ] || return 0 # a subshell ending is not the end of the run
  stop_server
  if [ "$keep" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

say() { echo "== $*" >&2; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
# A figure with its sign: "+0.40", "-6.14".
signed() { case "$1" in -*) echo "$1" ;; *) echo "+$1" ;; esac; }
check() { awk -v v="$1" -v op="$2" -v goal="$3" 'BEGIN { ok = (op == "<=") ? v <= goal : v >= goal; print ok ? "met" : "not met" }'; }

# --- The client's settings, password and TLS certificate ------------------------------------
export QT_QPA_PLATFORM=offscreen
cert="$work/cert"
"$refserver" cert --out "$cert" >/dev/null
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
trustedCertificates=$cert/refserver.crt
EOF
chmod 600 "$config"
export VXBACKUP_CONFIG="$config"
protected="$(printf 'demo\n' | "$vxbackup" --protect-password --config "$config")"
digest="$(printf demo | md5sum | cut -d' ' -f1)"

# --- refserver: a fresh data folder for every upload round ----------------------------------
port=""; scheme=http
# start_server [SECONDS]: with SECONDS, every upload is answered that much late.
start_server() {
  stop_server
  servers=$((servers + 1)); server_dir="$work/server-$servers"
  mkdir -p "$server_dir"
  "$refserver" init --data "$server_dir/data" >/dev/null
  local -a tls=() faults=()
  if [ "$scheme" = https ]; then tls=(--tls-cert "$cert/refserver.crt" --tls-key "$cert/refserver.key"); fi
  if [ -n "${1:-}" ]; then faults=(--faults); fi
  "$refserver" --port 0 --data "$server_dir/data" --config "$config" "${tls[@]}" "${faults[@]}" >"$server_dir/out" 2>"$server_dir/log" &
  server_pid=$!
  for _ in $(seq 1 200); do
    # The server's output file may not be there yet: it is made by the server's own process.
    port="$(sed -n 's|^listening on https\{0,1\}://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$server_dir/out" 2>/dev/null || true)"
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "run.sh: refserver did not start:" >&2; cat "$server_dir/log" >&2; exit 1
}
late_answers() {
  curl -s -o /dev/null -X POST -H 'Content-Type: application/json' \
    --data "{\"target\":\"upload\",\"action\":\"delay\",\"seconds\":$1}" "http://127.0.0.1:$port/_control/faults"
}

# A device: a home folder with its own configuration and data folders.
new_device() { mkdir -p "$1/.config" "$1/.local/share" "$1/.cache" "$1/Documents"; }
# COUNT files of SIZE bytes under DIR, 500 to a folder (a run queues at most 999 from one).
make_files() {
  local dir="$1" count="$2" size="$3" i folder
  for ((i = 0; i < count; i++)); do
    folder="$dir/$(printf 'set%02d' $((i / 500)))"
    mkdir -p "$folder"
    head -c "$size" /dev/urandom >"$folder/$(printf 'part%04d.bin' "$i")"
  done
}

# Runs the client as a whole process on DEVICE (its home) under /usr/bin/time and prints
# "SECONDS CPU_SECONDS PEAK_KB"; the job's arguments follow. Fails unless the job ends as
# expected: EXPECT is a line of its output (a completed save is told as a dialog, on standard
# error).
client() {
  local device="$1" expect="$2"; shift 2
  if ! HOME="$device" XDG_CONFIG_HOME="$device/.config" XDG_DATA_HOME="$device/.local/share" \
       XDG_CACHE_HOME="$device/.cache" /usr/bin/time -o "$work/time" -f '%e %U %S %M' \
       "$vxbackup" --headless "$@" >"$work/client-out" 2>"$work/client-err" \
     || ! grep -qF -- "$expect" "$work/client-out" "$work/client-err"; then
    echo "run.sh: the client did not end with '$expect':" >&2
    tail -n 5 "$work/client-out" "$work/client-err" >&2
    exit 1
  fi
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
backup() {
  local device="$1" expect="$2"
  local host=127.0.0.1
  client "$device" "$expect" --job backup --capture-queue "Phone Backups" --document-type Photos \
    -loginId:demo "-password:$protected" "-server:$host:$port" "-secure:$([ "$scheme" = https ] && echo true || echo false)" -environment:
}
forget_cache() { rm -f "$1/.local/share/vxbackup/backedupfiles.xml" "$1/.local/share/vxbackup/backedupfiles.journal"; }
# The backup on DEVICE, as backup() runs it; prints the bytes it caused to be written to the disk
# (write_bytes of /proc/PID/io: a shell's counts take in those of the children it has waited for).
backup_writes() {
  local device="$1" expect="$2"
  HOME="$device" XDG_CONFIG_HOME="$device/.config" XDG_DATA_HOME="$device/.local/share" \
    XDG_CACHE_HOME="$device/.cache" sh -c '"$@" >"$0.out" 2>"$0.err" || exit 1; sed -n "s/^write_bytes: //p" /proc/$$/io' \
    "$work/writes" "$vxbackup" --headless --job backup --capture-queue "Phone Backups" --document-type Photos \
    -loginId:demo "-password:$protected" "-server:127.0.0.1:$port" -secure:false -environment: >"$work/result" ||
    { echo "run.sh: the client failed:" >&2; tail -n 5 "$work/writes.out" "$work/writes.err" >&2; exit 1; }
  grep -qF -- "$expect" "$work/writes.out" "$work/writes.err" || { echo "run.sh: the client did not end with '$expect'" >&2; tail -n 5 "$work/writes.out" >&2; exit 1; }
  cat "$work/result"
}

# curl posting every file under DIR to the servlet with the client's form fields: one process
# with keep-alive (--next), or, with "each", one process per file. Prints "SECONDS CPU_SECONDS".
curl_upload() {
  local dir="$1" mode="${2:-one}" file
  local -a common=(-s -o /dev/null)
  [ "$scheme" = https ] && common+=(--cacert "$cert/refserver.crt")
  local url="$scheme://127.0.0.1:$port/axis/StorageServlet"
  find "$dir" -type f | sort >"$work/files"
  if [ "$mode" = each ]; then
    head -n "$per_process_files" "$work/files" >"$work/files.each"
    cat >"$work/each.sh" <<EOF
while IFS= read -r file; do
  curl ${common[*]} -F loginId=demo -F password=$digest -F parentId=1 -F "fileName=\${file##*/}" -F "Filedata=@\$file" "$url"
done <"$work/files.each"
EOF
    /usr/bin/time -o "$work/ctime" -f '%e %U %S' bash "$work/each.sh"
  else
    local -a args=()
    while IFS= read -r file; do
      [ ${#args[@]} -eq 0 ] || args+=(--next)
      args+=("${common[@]}" -F loginId=demo -F "password=$digest" -F parentId=1 -F "fileName=${file##*/}" -F "Filedata=@$file" "$url")
    done <"$work/files"
    /usr/bin/time -o "$work/ctime" -f '%e %U %S' curl "${args[@]}"
  fi
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/ctime"
}

rows=()
# A row that misses its goal carries the cause its developers found (bench/known-misses.txt).
why_missed() {
  local pattern cause
  # The last line counts too when it has no line end.
  while IFS='|' read -r pattern cause || [ -n "$pattern" ]; do
    pattern="${pattern%"${pattern##*[![:space:]]}"}"; cause="${cause#"${cause%%[![:space:]]*}"}"
    case "$pattern" in ''|'#'*) continue ;; esac
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    if [[ "$1" == $pattern* ]]; then echo "not met: $cause"; return; fi
  done <"$root/bench/known-misses.txt"
  echo "not met (no cause recorded in bench/known-misses.txt)"
}
row() {
  local result="$6"
  [ "$result" != "not met" ] || result="$(why_missed "$1")"
  rows+=("| $1 | $2 | $3 | $4 | $5 | $result |")
}
empty="$work/empty"; new_device "$empty"

# Idle runs of the backup job (start, login, nothing to upload, exit), per scheme.
idle_backup() {
  local -a t=() c=()
  for ((r = 0; r <= rounds; r++)); do
    start_server
    backup "$empty" "Pending: 0" >"$work/result"; read -r s cpu _ <"$work/result"
    if [ "$r" -gt 0 ]; then t+=("$s"); c+=("$cpu"); fi
  done
  idle_s="$(median "${t[@]}")"; idle_cpu="$(median "${c[@]}")"
}

# --- Large uploads, HTTP and HTTPS ------------------------------------------------------------
if part uploads; then
  big="$work/big"; new_device "$big"
  say "generating $big_count files of $big_mb MB"
  make_files "$big/Documents/big" "$big_count" $((big_mb * 1024 * 1024))
  gib="$(calc "$big_count * $big_mb / 1024" 4)"
  # The listing that confirms an upload is compared with the SHA-256 of the bytes sent, work
  # curl does not do: its cost at this processor's speed, taken by OpenSSL as the client does
  # (user time only: reading the files is in curl's figure already).
  hash_c=()
  for ((r = 0; r <= rounds; r++)); do
    /usr/bin/time -o "$work/htime" -f '%U' find "$big/Documents/big" -type f -exec openssl dgst -sha256 {} + >/dev/null
    [ "$r" -gt 0 ] && hash_c+=("$(cat "$work/htime")")
  done
  hc="$(median "${hash_c[@]}")"
  for scheme in http https; do
    idle_backup
    up_t=(); up_c=(); curl_t=(); curl_c=()
    for ((r = 0; r <= rounds; r++)); do
      say "$big_count x $big_mb MB over $scheme, round $r of $rounds"
      start_server; forget_cache "$big"
      backup "$big" "Backup complete. $big_count files saved." >"$work/result"; read -r s cpu _ <"$work/result"
      start_server
      curl_upload "$big/Documents/big" >"$work/result"; read -r cs ccpu <"$work/result"
      if [ "$r" -gt 0 ]; then
        up_t+=("$(calc "$s - $idle_s" 3)"); up_c+=("$(calc "$cpu - $idle_cpu" 3)"); curl_t+=("$cs"); curl_c+=("$ccpu")
      fi
    done
    mt="$(median "${up_t[@]}")"; mc="$(median "${up_c[@]}")"; ct="$(median "${curl_t[@]}")"; cc="$(median "${curl_c[@]}")"
    ratio="$(calc "$ct / $mt")"
    row "upload of $big_count x $big_mb MB, $scheme, throughput (beyond an idle run)" \
      "$(calc "$big_count * $big_mb / $mt" 0) MB/s ($mt s)" "curl, keep-alive: $(calc "$big_count * $big_mb / $ct" 0) MB/s ($ct s)" \
      "$ratio x curl" ">= 0.95 x curl" "$(check "$ratio" ">=" 0.95)"
    ratio="$(calc "$mc / $cc")"
    row "CPU per GiB uploaded, $scheme" "$(calc "$mc / $gib") s" "curl: $(calc "$cc / $gib") s" \
      "$ratio x curl" "<= 1.5 x curl" "$(check "$ratio" "<=" 1.5)"
    ratio="$(calc "$mc / ($cc + $hc)")"
    row "CPU per GiB uploaded and hashed, $scheme" "$(calc "$mc / $gib") s" \
      "curl: $(calc "$cc / $gib") s, openssl dgst -sha256 (user): $(calc "$hc / $gib") s" \
      "$ratio x both" "<= 1.5 x both" "$(check "$ratio" "<=" 1.5)"
  done
  scheme=http

  # Peak memory while uploading one large file.
  say "peak memory while uploading one $((big_mb * 10)) MB file"
  huge="$work/huge"; new_device "$huge"
  head -c $((big_mb * 10 * 1024 * 1024)) /dev/urandom >"$huge/Documents/whole.bin"
  start_server
  backup "$huge" "Backup complete. 1 file saved." >"$work/result"; read -r _ _ huge_kb <"$work/result"
  rm -rf "$huge" "$big"
  row "peak RSS uploading one $((big_mb * 10)) MB file" "$((huge_kb / 1024)) MB" "" "" "<= 80 MB" "$(check "$((huge_kb / 1024))" "<=" 80)"
fi

# --- Small files: per-file cost, bookkeeping that grows linearly -------------------------------
if part small; then
  idle_backup
  small="$work/small"; new_device "$small"
  say "generating $small_count files of 10 KB"
  make_files "$small/Documents/small" "$small_count" 10240
  half="$work/half"; new_device "$half"
  make_files "$half/Documents/small" $((small_count / 2)) 10240
  up_t=(); up_c=(); half_c=(); curl_t=(); curl_c=(); each_t=()
  for ((r = 0; r <= rounds; r++)); do
    say "$small_count files of 10 KB, round $r of $rounds"
    start_server; forget_cache "$small"
    backup "$small" "Backup complete. $small_count files saved." >"$work/result"; read -r s cpu _ <"$work/result"
    start_server; forget_cache "$half"
    backup "$half" "Backup complete. $((small_count / 2)) files saved." >"$work/result"; read -r _ hcpu _ <"$work/result"
    start_server
    curl_upload "$small/Documents/small" >"$work/result"; read -r cs ccpu <"$work/result"
    start_server
    curl_upload "$small/Documents/small" each >"$work/result"; read -r es _ <"$work/result"
    if [ "$r" -gt 0 ]; then
      up_t+=("$(calc "$s - $idle_s" 3)"); up_c+=("$(calc "$cpu - $idle_cpu" 3)"); half_c+=("$(calc "$hcpu - $idle_cpu" 3)")
      curl_t+=("$cs"); curl_c+=("$ccpu"); each_t+=("$es")
    fi
  done
  mt="$(median "${up_t[@]}")"; ct="$(median "${curl_t[@]}")"; et="$(median "${each_t[@]}")"
  per="$(calc "$mt * 1000 / $small_count")"; per_curl="$(calc "$ct * 1000 / $small_count")"
  per_each="$(calc "$et * 1000 / $per_process_files")"
  beyond="$(calc "$per - $per_curl")"
  row "$small_count files of 10 KB, per file (beyond an idle run)" "$per ms" \
    "curl, keep-alive: $per_curl ms; one curl per file: $per_each ms" "$(signed "$beyond") ms a file" "<= +2 ms a file" "$(check "$beyond" "<=" 2)"
  mc="$(median "${up_c[@]}")"; mh="$(median "${half_c[@]}")"
  growth="$(calc "($mc / $small_count) / ($mh / ($small_count / 2))")"
  row "CPU per file, $small_count vs $((small_count / 2)) small files" \
    "$(calc "$mc * 1000 / $small_count") ms" "$((small_count / 2)) files: $(calc "$mh * 1000 / ($small_count / 2)") ms" \
    "$growth" "linear: <= 1.2" "$(check "$growth" "<=" 1.2)"
  cc="$(median "${curl_c[@]}")"; ratio="$(calc "$mc / $cc")"
  row "CPU per file, $small_count files of 10 KB (beyond an idle run)" "$(calc "$mc * 1000 / $small_count" 3) ms" \
    "curl, keep-alive: $(calc "$cc * 1000 / $small_count" 3) ms" "$ratio x curl" "<= 1.3 x curl" "$(check "$ratio" "<=" 1.3)"
  rm -rf "$small" "$half"
fi

# --- Uploads with a large file cache present -----------------------------------------------------
if part cache; then
  [ -n "${idle_s:-}" ] || idle_backup
  # The cache records files that exist but lie outside the folders a run walks.
  say "generating $cached_files cached files and $tiny_count tiny ones"
  cached="$work/recorded"; new_device "$cached" # no "cache" in the path: the walk ignores such folders
  "$driver" make-tree "$cached/other" "$cached_folders" "$per_folder"
  HOME="$cached" XDG_DATA_HOME="$work/driver-data" "$driver" make-cache "$cached/other" >/dev/null
  make_files "$cached/Documents/tiny" "$tiny_count" 16
  mkdir -p "$cached/.local/share/vxbackup"
  with_t=(); without_t=()
  for ((r = 0; r <= rounds; r++)); do
    say "$tiny_count tiny files with and without a $cached_files-record cache, round $r of $rounds"
    cp "$work/driver-data/vxbackup-bench/backedupfiles.xml" "$cached/.local/share/vxbackup/backedupfiles.xml"
    start_server
    backup "$cached" "Backup complete. $tiny_count files saved." >"$work/result"; read -r w _ _ <"$work/result"
    forget_cache "$cached"
    start_server
    backup "$cached" "Backup complete. $tiny_count files saved." >"$work/result"; read -r wo _ _ <"$work/result"
    if [ "$r" -gt 0 ]; then with_t+=("$(calc "$w - $idle_s" 3)"); without_t+=("$(calc "$wo - $idle_s" 3)"); fi
  done
  mw="$(median "${with_t[@]}")"; mo="$(median "${without_t[@]}")"; ratio="$(calc "$mw / $mo")"
  row "$tiny_count tiny files with a $cached_files-record cache (beyond an idle run)" "$mw s" "empty cache: $mo s" \
    "$ratio" "<= 1.10" "$(check "$ratio" "<=" 1.10)"
  rm -rf "$cached" "$work/driver-data"
fi

# --- Bytes written during a save with a large file cache -----------------------------------------
if part writes; then
  # The same tiny files and cache as above: on loopback and with every upload answered 50 ms
  # late (a slower link makes a save last longer, which must not make it write more).
  say "generating $cached_files cached files and $tiny_count tiny ones"
  cached="$work/recorded"; new_device "$cached"
  "$driver" make-tree "$cached/other" "$cached_folders" "$per_folder"
  HOME="$cached" XDG_DATA_HOME="$work/driver-data" "$driver" make-cache "$cached/other" >/dev/null
  cache_file="$work/driver-data/vxbackup-bench/backedupfiles.xml"
  cache_mb="$(calc "$(stat -c %s "$cache_file") / 1048576")"
  make_files "$cached/Documents/tiny" "$tiny_count" 16
  mkdir -p "$cached/.local/share/vxbackup"
  for delay in "" 0.05; do
    with_b=(); without_b=()
    for ((r = 0; r <= rounds; r++)); do
      say "bytes written by $tiny_count tiny uploads${delay:+ answered $delay s late}, with and without the cache, round $r of $rounds"
      cp "$cache_file" "$cached/.local/share/vxbackup/backedupfiles.xml"
      start_server "$delay"; [ -z "$delay" ] || late_answers "$delay"
      w="$(backup_writes "$cached" "Backup complete. $tiny_count files saved.")"
      forget_cache "$cached"
      start_server "$delay"; [ -z "$delay" ] || late_answers "$delay"
      wo="$(backup_writes "$cached" "Backup complete. $tiny_count files saved.")"
      if [ "$r" -gt 0 ]; then with_b+=("$w"); without_b+=("$wo"); fi
    done
    mw="$(median "${with_b[@]}")"; mo="$(median "${without_b[@]}")"
    # One rewrite of the cache, beyond what the same save writes with an empty cache; 1 % of the
    # cache is left for the journal's last page, written again at each sync (their number follows
    # the save's length, which varies a little from run to run).
    goal="$(calc "($(stat -c %s "$cache_file") * 1.01 + $mo) / $mo")"; ratio="$(calc "$mw / $mo")"
    link="loopback"; [ -z "$delay" ] || link="answers $delay s late"
    row "bytes written: $tiny_count tiny uploads with a $cached_files-record cache, $link" \
      "$(calc "$mw / 1048576") MB" "empty cache: $(calc "$mo / 1048576") MB" "$ratio" \
      "<= $goal (one rewrite of the $cache_mb MB cache)" "$(check "$ratio" "<=" "$goal")"
  done
  stop_server
  rm -rf "$cached" "$work/driver-data"
fi

# --- The walk of a backed-up tree, the cache load, and their memory ------------------------------
# DEVICE: load-file-cache, then a backup that finds everything backed up; sets load_s, walk_s,
# walk_cpu (beyond their idle runs) and the peaks. Each beside its own idle run, taken in the same
# round.
walk_round() {
  local device="$1"
  forget_cache "$device"
  client "$empty" "Loading file cache..." --job load-file-cache >"$work/result"; read -r il _ _ <"$work/result"
  client "$device" "Loading file cache..." --job load-file-cache >"$work/result"; read -r l _ load_kb <"$work/result"
  backup "$empty" "Pending: 0" >"$work/result"; read -r iw iwc _ <"$work/result"
  backup "$device" "Pending: 0" >"$work/result"; read -r w wc walk_kb <"$work/result"
  load_s="$(calc "$l - $il" 3)"; walk_s="$(calc "$w - $iw" 3)"; walk_cpu="$(calc "$wc - $iwc" 3)"
}
# find listing the same tree with each file's size and time; sets find_s and find_cpu.
find_round() {
  /usr/bin/time -o "$work/result" -f '%e %U %S' find "$1" -type f -printf '%s %T@\n' >/dev/null
  read -r find_s fu fs <"$work/result"; find_cpu="$(calc "$fu + $fs" 3)"
}

if part walk; then
  start_server
  say "generating $walk_files files in $walk_folders folders"
  tree="$work/tree"; new_device "$tree"
  "$driver" make-tree "$tree/Documents/tree" "$walk_folders" "$per_folder"
  walk_t=(); load_t=(); find_t=()
  for ((r = 0; r <= rounds; r++)); do
    say "walk and cache load of $walk_files files, round $r of $rounds"
    walk_round "$tree"
    find_round "$tree/Documents/tree"
    if [ "$r" -gt 0 ]; then walk_t+=("$walk_s"); load_t+=("$load_s"); find_t+=("$find_s"); fi
  done
  load_peak=$((load_kb / 1024))
  mw="$(median "${walk_t[@]}")"; ml="$(median "${load_t[@]}")"; mf="$(median "${find_t[@]}")"
  ratio="$(calc "$mw / $mf")"
  row "walk of $walk_files backed-up files in $walk_folders folders (beyond an idle run)" "$mw s" "find: $mf s" \
    "$ratio x find" "<= 2 x find" "$(check "$ratio" "<=" 2)"
  ratio="$(calc "$ml / $mw")"
  row "load-file-cache of $walk_files files (beyond an idle run)" "$ml s" "the walk: $mw s" \
    "$ratio x the walk" "<= 3 x the walk" "$(check "$ratio" "<=" 3)"
  row "peak RSS: load-file-cache of $walk_files files" "$load_peak MB" "" "" "<= 100 MB" "$(check "$load_peak" "<=" 100)"
  rm -rf "$tree"

  say "generating $memory_files files in $memory_folders folders"
  many="$work/many"; new_device "$many"
  "$driver" make-tree "$many/Documents/tree" "$memory_folders" "$per_folder"
  walk_round "$many"
  row "peak RSS: walk of $memory_files backed-up files" "$((walk_kb / 1024)) MB" "" "" "<= 150 MB" "$(check "$((walk_kb / 1024))" "<=" 150)"
  stop_server
  rm -rf "$many"
fi

# --- Verify and restore: what the server holds, checked and brought back -------------------------
# The job on DEVICE with the login, as backup() runs it; the job's own arguments follow.
login_job() {
  local device="$1" expect="$2"; shift 2
  client "$device" "$expect" --capture-queue "Phone Backups" -loginId:demo "-password:$protected" \
    "-server:127.0.0.1:$port" -secure:false -environment: "$@"
}
# curl fetching the servlet files of the ids in the file IDS over one connection (--next), each
# into a file of its own under DIR, with the form the client's stream download posts. Prints
# "SECONDS CPU_SECONDS".
curl_download() {
  local ids="$1" dir="$2" id
  local -a args=()
  while IFS= read -r id; do
    [ ${#args[@]} -eq 0 ] || args+=(--next)
    args+=(-s -f -o "$dir/$id" -d loginId=demo -d "password=$digest" -d "id=$id" -d operation=getFile
      "http://127.0.0.1:$port/axis/StorageServlet")
  done <"$ids"
  /usr/bin/time -o "$work/ctime" -f '%e %U %S' curl "${args[@]}" ||
    { echo "run.sh: curl could not download the files" >&2; exit 1; }
  [ "$(stat -c %s "$dir"/* | awk '{ n += $1 } END { print n }')" = $((big_count * big_mb * 1024 * 1024)) ] ||
    { echo "run.sh: curl's downloads are not the files' size" >&2; exit 1; }
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/ctime"
}

if part holdings; then
  start_server
  say "generating and backing up $walk_files files in $walk_folders folders"
  held="$work/held"; new_device "$held"
  "$driver" make-tree "$held/Documents/tree" "$walk_folders" "$per_folder"
  backup "$held" "Backup complete. $walk_files files saved." >/dev/null
  say "generating and backing up $big_count files of $big_mb MB"
  bulky="$work/bulky"; new_device "$bulky"
  make_files "$bulky/Documents/big" "$big_count" $((big_mb * 1024 * 1024))
  backup "$bulky" "Backup complete. $big_count files saved." >/dev/null
  gib="$(calc "$big_count * $big_mb / 1024" 4)"
  # The server ids of the large files, from the server's own listing.
  "$refserver" list --data "$server_dir/data" --json |
    grep -o "\"id\":[0-9]*,\"name\":\"part[0-9]*\.bin\",\"size\":$((big_mb * 1024 * 1024))," |
    sed 's/^"id":\([0-9]*\),.*/\1/' >"$work/big-ids"
  [ "$(wc -l <"$work/big-ids")" = "$big_count" ] ||
    { echo "run.sh: the server does not list the $big_count large files" >&2; exit 1; }
  restored="$work/restored"; fetched="$work/fetched"
  verify_t=(); walk_t=(); verify_peaks=(); restore_t=(); restore_c=(); deep_t=(); deep_c=(); curl_t=(); curl_c=()
  for ((r = 0; r <= rounds; r++)); do
    say "verify of $walk_files files, restore and deep verify of $big_count x $big_mb MB, round $r of $rounds"
    login_job "$empty" "Verified " --job verify >"$work/result"; read -r iv ivc _ <"$work/result"
    login_job "$held" "held, 0 missing" --job verify >"$work/result"; read -r v _ verify_kb <"$work/result"
    backup "$empty" "Pending: 0" >"$work/result"; read -r iw _ _ <"$work/result"
    backup "$held" "Pending: 0" >"$work/result"; read -r w _ _ <"$work/result"
    rm -rf "$restored"
    login_job "$empty" "Restored 0 of 0 files" --job restore --to "$restored" --folder "$empty/Documents" >"$work/result"
    read -r ir irc _ <"$work/result"
    login_job "$bulky" "Restored $big_count of $big_count files" --job restore --to "$restored" --folder "$bulky/Documents" >"$work/result"
    read -r rs rc _ <"$work/result"
    rm -rf "$restored"
    login_job "$bulky" "held, 0 missing" --job verify --deep >"$work/result"; read -r d dc _ <"$work/result"
    rm -rf "$fetched"; mkdir -p "$fetched"
    curl_download "$work/big-ids" "$fetched" >"$work/result"; read -r cs ccpu <"$work/result"
    rm -rf "$fetched"
    if [ "$r" -gt 0 ]; then
      verify_t+=("$(calc "$v - $iv" 3)"); walk_t+=("$(calc "$w - $iw" 3)"); verify_peaks+=("$verify_kb")
      restore_t+=("$(calc "$rs - $ir" 3)"); restore_c+=("$(calc "$rc - $irc" 3)"); deep_t+=("$(calc "$d - $iv" 3)")
      deep_c+=("$(calc "$dc - $ivc" 3)")
      curl_t+=("$cs"); curl_c+=("$ccpu")
    fi
  done
  stop_server
  rm -rf "$held" "$bulky"
  mv="$(median "${verify_t[@]}")"; mw="$(median "${walk_t[@]}")"; ratio="$(calc "$mv / $mw")"
  row "verify of $walk_files recorded files (beyond an idle run)" "$mv s" "the walk: $mw s" \
    "$ratio x the walk" "<= 2 x the walk" "$(check "$ratio" "<=" 2)"
  mr="$(median "${restore_t[@]}")"; mrc="$(median "${restore_c[@]}")"
  ct="$(median "${curl_t[@]}")"; cc="$(median "${curl_c[@]}")"; ratio="$(calc "$mr / $ct")"
  row "restore of $big_count x $big_mb MB (beyond an idle run)" "$mr s" "curl, keep-alive: $ct s" \
    "$ratio x curl" "<= 1.1 x curl" "$(check "$ratio" "<=" 1.1)"
  ratio="$(calc "$mrc / $cc")"
  row "CPU per GiB restored" "$(calc "$mrc / $gib") s" "curl: $(calc "$cc / $gib") s" \
    "$ratio x curl" "<= 1.5 x curl" "$(check "$ratio" "<=" 1.5)"
  md="$(median "${deep_t[@]}")"; ratio="$(calc "$md / $ct")"
  row "verify --deep of $big_count x $big_mb MB (beyond an idle run)" "$md s" "curl, keep-alive: $ct s" \
    "$ratio x curl" "<= 1.1 x curl" "$(check "$ratio" "<=" 1.1)"
  mdc="$(median "${deep_c[@]}")"; ratio="$(calc "$mdc / $cc")"
  row "CPU per GiB verified --deep (the local copy read and compared too)" "$(calc "$mdc / $gib") s" "curl: $(calc "$cc / $gib") s" \
    "$ratio x curl" "<= 1.5 x curl" "$(check "$ratio" "<=" 1.5)"
  verify_peak=$(($(printf '%s\n' "${verify_peaks[@]}" | sort -n | tail -n 1) / 1024))
  row "peak RSS: verify of $walk_files recorded files" "$verify_peak MB" "" "" "<= 150 MB" "$(check "$verify_peak" "<=" 150)"
fi

# --- A million files: the walk of a backed-up tree, the cache load and its memory per file -------
if part million; then
  start_server
  say "generating $million_files files in $million_folders folders"
  million="$work/million"; new_device "$million"
  "$driver" make-tree "$million/Documents/tree" "$million_folders" "$per_folder"
  walk_t=(); walk_c=(); load_t=(); find_t=(); find_c=(); load_peaks=()
  for ((r = 0; r <= rounds; r++)); do
    say "walk and cache load of $million_files files, round $r of $rounds"
    walk_round "$million"
    find_round "$million/Documents/tree"
    if [ "$r" -gt 0 ]; then
      walk_t+=("$walk_s"); walk_c+=("$walk_cpu"); load_t+=("$load_s"); find_t+=("$find_s"); find_c+=("$find_cpu")
      load_peaks+=("$load_kb")
    fi
  done
  stop_server
  rm -rf "$million"
  mw="$(median "${walk_t[@]}")"; mwc="$(median "${walk_c[@]}")"; ml="$(median "${load_t[@]}")"
  mf="$(median "${find_t[@]}")"; mfc="$(median "${find_c[@]}")"
  # ratio_row MEASURE VALUE REFERENCE RATIO UNIT GOAL: a row whose ratio must be at most GOAL.
  ratio_row() { row "$1" "$2" "$3" "$4 $5" "<= $6 $5" "$(check "$4" "<=" "$6")"; }
  ratio_row "walk of $million_files backed-up files in $million_folders folders (beyond an idle run)" \
    "$mw s" "find: $mf s" "$(calc "$mw / $mf")" "x find" 1.3
  ratio_row "CPU: walk of $million_files backed-up files (beyond an idle run)" \
    "$mwc s" "find: $mfc s" "$(calc "$mwc / $mfc")" "x find" 1.5
  ratio_row "load-file-cache of $million_files files (beyond an idle run)" \
    "$ml s" "the walk: $mw s" "$(calc "$ml / $mw")" "x the walk" 1.5
  per_file="$(calc "$(median "${load_peaks[@]}") * 1024 / $million_files" 0)"
  row "peak RSS per file: load-file-cache of $million_files files" "$per_file B" "" "" "<= 250 B" \
    "$(check "$per_file" "<=" 250)"
fi

# --- A server that dies mid-save -------------------------------------------------------------
if part outage; then
  # The server is killed while 500 and more files wait: the whole queue pauses, and the job
  # must end soon after the give-up time, not after a round of retries per file. A give-up
  # time shorter than the product's keeps the run short; the figure is the time beyond it.
  give_up=10
  outage_config="$work/outage.conf"
  cp "$config" "$outage_config"; echo "outageGiveUp=$give_up" >>"$outage_config"
  outage_device="$work/outage"; new_device "$outage_device"
  make_files "$outage_device/Documents/outage" 600 10240
  say "the server killed with 500 files pending"
  # Answers 20 ms late keep the save going long enough to be caught with 500 files still to send.
  start_server 0.02; late_answers 0.02
  HOME="$outage_device" XDG_CONFIG_HOME="$outage_device/.config" XDG_DATA_HOME="$outage_device/.local/share" \
    XDG_CACHE_HOME="$outage_device/.cache" VXBACKUP_CONFIG="$outage_config" \
    "$vxbackup" --headless --job backup --capture-queue "Phone Backups" --document-type Photos \
    -loginId:demo "-password:$protected" "-server:127.0.0.1:$port" -secure:false -environment: \
    >"$work/outage-out" 2>"$work/outage-err" &
  outage_pid=$!
  for _ in $(seq 1 3000); do
    [ "$(grep -c '^Saved ' "$work/outage-out" || true)" -ge 20 ] && break
    sleep 0.01
  done
  kill -9 "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
  died="$(date +%s.%N)"
  outage_status=0; wait "$outage_pid" || outage_status=$?
  ended="$(date +%s.%N)"
  pending="$(sed -n 's/^The server could not be reached\. \([0-9,]*\) files remain pending\.$/\1/p' "$work/outage-out" | tr -d ,)"
  if [ "$outage_status" != 4 ] || [ -z "$pending" ]; then
    echo "run.sh: the job did not give up on the dead server (exit $outage_status):" >&2
    tail -n 5 "$work/outage-out" "$work/outage-err" >&2
    exit 1
  fi
  took="$(calc "$ended - $died")"; beyond="$(calc "$took - $give_up")"
  row "from the server's death mid-save to the job's exit, $pending files pending" "$took s" \
    "outageGiveUp: $give_up s" "$(signed "$beyond") s" "<= +10 s" "$(check "$beyond" "<=" 10)"
  rm -rf "$outage_device"
fi

# --- A hostile server's attacks ------------------------------------------------------------------
# Runs "list-queues" against bench_hostile_server playing ATTACK N and prints "SECONDS PEAK_MB"
# (called in the main shell, not in $(...), so that a failure ends the run). The job must end
# with STATUS and its standard error (with --verbose: the client log) must hold TEXT. The client
# may make its calls side by side (maxConcurrentCalls), so that the post-login requests are
# answered while the job still waits for the folder list.
hostile_config="$work/vxbackup-hostile.conf"
{ cat "$config"; echo "maxConcurrentCalls=8"; } >"$hostile_config"
chmod 600 "$hostile_config"
hostile_run() {
  local attack="$1" size="$2" status="$3" text="$4" port="" pid code=0
  "$hostile" "$attack" "$size" >"$work/hostile-out" 2>"$work/hostile-err" &
  pid=$!
  for _ in $(seq 1 200); do
    port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/hostile-out")"
    [ -n "$port" ] && break
    sleep 0.05
  done
  local device="$work/hostile-device"; rm -rf "$device"; new_device "$device"
  HOME="$device" XDG_CONFIG_HOME="$device/.config" XDG_DATA_HOME="$device/.local/share" \
    XDG_CACHE_HOME="$device/.cache" /usr/bin/time -o "$work/time" -f '%e %M' \
    "$vxbackup" --headless --job list-queues --verbose --config "$hostile_config" \
    -loginId:demo "-password:$protected" \
    "-server:127.0.0.1:$port" -secure:false -environment: >/dev/null 2>"$work/hostile-client" ||
    code=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$code" != "$status" ] || ! grep -qF -- "$text" "$work/hostile-client"; then
    echo "run.sh: the client did not withstand $attack (exit $code):" >&2
    grep -v '^log: ' "$work/hostile-client" | tail -n 5 >&2
    exit 1
  fi
  # time writes a line about the exit status first
  tail -n 1 "$work/time" | awk '{ printf "%s %d\n", $1, $2 / 1024 }'
}
if part hostile; then
  # The login's first call answered with 400 MiB of text and no length: the client must refuse it
  # as soon as it passes the answer cap, and stay small while it does.
  say "peak memory while a 400 MiB answer is refused"
  hostile_run huge-login $((400 * 1024 * 1024)) 3 'larger than' >"$work/hostile-result"
  read -r _ hostile_mb <"$work/hostile-result"
  row "peak RSS: the login answered with 400 MiB of text, refused" "$hostile_mb MB" "" "" "<= 150 MB" "$(check "$hostile_mb" "<=" 150)"
  # 3 KB of 21 arrays, each referring twice to the next: 2^21 texts if every reference were
  # decoded on its own.
  say "a login answer of references that multiply"
  hostile_run multiref 21 3 'its references make more than' >"$work/hostile-result"
  read -r hostile_s hostile_mb <"$work/hostile-result"
  row "peak RSS: the login answered with 21 arrays referring twice to the next, refused" "$hostile_mb MB" "" "" "<= 150 MB" "$(check "$hostile_mb" "<=" 150)"
  row "time: the same job, start to exit" "$hostile_s s" "" "" "<= 2 s" "$(check "$hostile_s" "<=" 2)"
  # After the login: 20 icons of 93 KB that decode to 8000 x 4000 pixels each, and 400 MiB of
  # broadcast messages. The server holds the folder list back for 1 s, so that the job is still
  # running when these answers arrive; the times are beyond that second.
  say "20 icons of 8000 x 4000 pixels"
  hostile_run icons 20 0 'larger than the 256 x 256' >"$work/hostile-result"
  read -r hostile_s hostile_mb <"$work/hostile-result"
  hostile_s="$(calc "$hostile_s - 1")"
  row "peak RSS: 20 icons of 8000 x 4000 pixels after the login, refused" "$hostile_mb MB" "" "" "<= 150 MB" "$(check "$hostile_mb" "<=" 150)"
  row "time: the same job beyond the server's 1 s hold" "$hostile_s s" "" "" "<= 2 s" "$(check "$hostile_s" "<=" 2)"
  say "400 MiB of broadcast messages"
  hostile_run huge-broadcast $((400 * 1024 * 1024)) 0 'larger than 32 MiB' >"$work/hostile-result"
  read -r hostile_s hostile_mb <"$work/hostile-result"
  hostile_s="$(calc "$hostile_s - 1")"
  row "peak RSS: 400 MiB of broadcast messages after the login, refused" "$hostile_mb MB" "" "" "<= 150 MB" "$(check "$hostile_mb" "<=" 150)"
  row "time: the same job beyond the server's 1 s hold" "$hostile_s s" "" "" "<= 2 s" "$(check "$hostile_s" "<=" 2)"
fi

# --- Attacks on refserver's front door -------------------------------------------------------------
if part refserver; then
  # The server's peak resident memory (VmHWM) in MB.
  server_peak() { awk '/VmHWM/ { printf "%d", $2 / 1024 }' "/proc/$server_pid/status"; }
  for attack in multiref headers fields nodes; do
    case "$attack" in
      multiref) what="1 MiB of array members referencing one multiRef" ;;
      headers) what="50,000 headers of 8 KB" ;;
      fields) what="1,000 multipart text fields of 1 MiB" ;;
      nodes) what="61 MiB of <a/> elements" ;;
    esac
    say "refserver under $what"
    start_server
    "$attacks" calls "$port" >/dev/null # the idle server has answered requests, as it would
    idle_mb="$(server_peak)"
    status_line="$("$attacks" "$attack" "$port")"
    above=$(($(server_peak) - idle_mb))
    row "refserver peak RSS above idle: $what" "$above MB" "idle: $idle_mb MB; answered: ${status_line//|/}" "" "<= 100 MB" "$(check "$above" "<=" 100)"
  done
  say "refserver's answers during 64 slow connections"
  start_server
  "$attacks" calls "$port" >/dev/null
  idle_mb="$(server_peak)"
  read -r idle_ms attack_ms < <("$attacks" slow "$port")
  above=$(($(server_peak) - idle_mb))
  ratio="$(calc "$attack_ms / $idle_ms")"
  row "refserver: median answer during 64 slow connections" "$attack_ms ms" "no attack: $idle_ms ms" "$ratio" "<= 2" "$(check "$ratio" "<=" 2)"
  row "refserver peak RSS above idle: 64 slow connections" "$above MB" "idle: $idle_mb MB" "" "<= 100 MB" "$(check "$above" "<=" 100)"
  stop_server
fi

# --- The table ----------------------------------------------------------------------------------
machine="$(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) memory"
table="$(
  echo "Medians of $rounds rounds after a warm-up, $sizes; $machine; $(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| measure | vxbackup | reference | ratio | goal | result |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
)"
echo "$table"
if [ "$write" = 1 ]; then
  { echo "# Benchmark results"; echo; echo "Written by \`bench/run.sh --write\`$([ "$full" = 1 ] && echo " --full"); figures from this one run only."; echo; echo "$table"; } >"$root/bench/results.md"
  say "wrote bench/results.md"
fi
