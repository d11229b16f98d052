# Sourced by the scripts that run the demo radio service; bash only.
#
#   start_demo_service [--wait SECONDS] BINARY [ARGUMENT...]
# Starts the built service, which listens on a free loopback port, and reads its first
# line, "listening on http://127.0.0.1:PORT", as the tests read it too. Sets
# demo_service_pid and demo_service_url. When the service ends or stays silent for SECONDS
# (60) first, says why on stderr, stops it and returns 1.
#
#   stop_demo_service
# Ends it with SIGTERM and waits for it: the service promises to end within a few seconds
# of SIGTERM, also while a client holds a connection open.

demo_service_pid=
demo_service_url=
demo_service_out=

start_demo_service() {
  local wait=60
  if [ "${1:-}" = "--wait" ]; then
    wait=$2
    shift 2
  fi
  local fifo line status=0
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/lumo-demo-service.XXXXXX")
  mkfifo -m 600 "$fifo" || return 1
  # The service writes nothing after its first line; the pipe stays open until the stop.
  "$@" >"$fifo" &
  demo_service_pid=$!
  exec {demo_service_out}<"$fifo"
  rm -f "$fifo"
  demo_service_url=
  IFS= read -r -t "$wait" line <&"$demo_service_out" || status=$?
  if [ "$status" -gt 128 ]; then
    echo "the demo radio service printed no listening line within $wait s" >&2
  elif [ "$status" -ne 0 ]; then
    echo "the demo radio service ended before listening${line:+: $line}" >&2
  elif [[ $line =~ ^listening\ on\ (http://127\.0\.0\.1:[0-9]+) ]]; then
    demo_service_url=${BASH_REMATCH[1]}
    return 0
  else
    echo "the demo radio service's first line is not a listening line: $line" >&2
  fi
  stop_demo_service
  return 1
}

stop_demo_service() {
  if [ -n "$demo_service_pid" ]; then
    kill "$demo_service_pid" 2>/dev/null || true
    wait "$demo_service_pid" 2>/dev/null || true
    demo_service_pid=
  fi
  if [ -n "$demo_service_out" ]; then
    exec {demo_service_out}<&-
    demo_service_out=
  fi
}
