# demo-server.sh: sourced by run.sh and screenshots.sh. After building into BUILD_DIR and
# setting WORK (a fresh temporary folder), it offers refserver over HTTPS with a self-signed
# certificate trusted through a generated operator settings file, and a way to run vxbackup
# with HOME and the XDG folders inside the sample home. The caller's EXIT trap should call
# demo_cleanup.

VXBACKUP="$PWD/$BUILD_DIR/src/vxbackup"
REFSERVER="$PWD/$BUILD_DIR/server/refserver"
SAMPLE_HOME="$WORK/home"
SERVER_DATA="$WORK/server-data"
CONFIG="$WORK/vxbackup.conf"
SERVER_PID=""

demo_cleanup() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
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

# Starts refserver over HTTPS on a free port (further arguments go to refserver) and sets PORT.
start_server() {
  "$REFSERVER" init --data "$SERVER_DATA" >/dev/null
  "$REFSERVER" cert --out "$WORK/cert" >/dev/null
  write_operator_settings "$WORK/cert/refserver.crt"
  mkfifo "$WORK/server.out"
  "$REFSERVER" --port 0 --data "$SERVER_DATA" --config "$CONFIG" "$@" \
    --tls-cert "$WORK/cert/refserver.crt" --tls-key "$WORK/cert/refserver.key" \
    >"$WORK/server.out" 2>"$WORK/server.log" &
  SERVER_PID=$!
  local line
  read -r line <"$WORK/server.out"
  PORT="${line##*:}"
  case "$PORT" in
    ''|*[!0-9]*) echo "refserver did not start: $line" >&2; cat "$WORK/server.log" >&2; exit 1 ;;
  esac
  SERVER_READY_LINE="$line"
}

# Runs a command with HOME and the XDG folders inside the sample home and the generated settings.
in_sample_home() {
  mkdir -p "$SAMPLE_HOME/.runtime" && chmod 700 "$SAMPLE_HOME/.runtime"
  HOME="$SAMPLE_HOME" \
  XDG_CONFIG_HOME="$SAMPLE_HOME/.config" \
  XDG_DATA_HOME="$SAMPLE_HOME/.local/share" \
  XDG_CACHE_HOME="$SAMPLE_HOME/.cache" \
  XDG_RUNTIME_DIR="$SAMPLE_HOME/.runtime" \
  VXBACKUP_CONFIG="$CONFIG" \
    "$@"
}

run_vxbackup() {
  in_sample_home "$VXBACKUP" "$@"
}
