#!/usr/bin/env bash
# The waits a user meets, with the whole client (build/app/lumo) against the demo radio
# service on loopback, drawn offscreen, its desktop controls on a private session bus; each
# figure beside its floor measured in the same run:
#   - a quit while the service holds a request that carries the history (SIGTERM, and the
#     desktop's Quit), beside the same quit while the service answers at once;
#   - the launch to the first stream request when every answer of the service comes 14 s
#     late, beside a bare client (curl) asking the same service for the channels, a
#     playlist and the stream in turn;
#   - ⏭ at the playlist's last song (a refill) to the next stream request, every answer
#     14 s late, beside curl asking for one playlist.
# Every figure is a median of RUNS (at least 3). Writes the table, with the machine and the
# date, into bench/RESULTS.md between its markers and prints it; when a figure could not be
# measured, says which on stderr and exits 1 without writing.
#   bench/waits.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ "$runs" -lt 3 ]; then
  echo "usage: bench/waits.sh [RUNS]   (RUNS: a whole number from 3, default 3)" >&2
  exit 2
fi
fail() {
  echo "waits: $*; no figures written" >&2
  exit 1
}
command -v curl >/dev/null || fail "curl is missing"
command -v dbus-send >/dev/null || fail "dbus-send is missing"

cmake -S . -B build >/dev/null
cmake --build build -j 6 --target lumo lumo-demo-service >/dev/null
gst-inspect-1.0 >/dev/null 2>&1 || true

source bench/demo-service.sh
work=$(mktemp -d)
pids=()
bus=
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [ -n "$bus" ] && { kill "$bus" 2>/dev/null || true; wait "$bus" 2>/dev/null || true; }
  stop_demo_service
  rm -rf "$work"
}
trap cleanup EXIT

log=$work/requests.log
bench_demo_service --short --log "$log"
url=$demo_service_url
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
bus=$!
for _ in $(seq 200); do [ -s "$work/bus" ] && break; sleep 0.01; done
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS

median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
now_ms() { echo "${EPOCHREALTIME/./}" | awk '{printf "%.3f", $1 / 1000}'; }
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
fault() { curl -sf -o /dev/null -d "mode=$1${2:+&delay_ms=$2}" "$url/_demo/fault"; }
held() {
  local n
  n=$(curl -sf "$url/_demo/held" | sed 's/.*"held":\([0-9]*\).*/\1/')
  echo "${n:-0}"
}
release() { curl -sf -o /dev/null -X POST "$url/_demo/release"; }
tell() {
  dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.lumo \
    /org/mpris/MediaPlayer2 "$1" 2>/dev/null || true
}
# The time (ms) of the first stream request logged after byte OFFSET, waiting for it up to
# SECONDS while PID (if given) runs; the log's time is the last key of each line.
first_stream_after() {
  local offset=$1 seconds=$2 pid=${3:-} t deadline
  deadline=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -le "$deadline" ]; do
    t=$(tail -c +"$((offset + 1))" "$log" |
      sed -n '/"path":"\/audio\//{s/.*"time":\([0-9][0-9]*\)}$/\1/p;q}')
    [ -n "$t" ] && { echo "$t.5"; return 0; }
    [ -z "$pid" ] || alive "$pid" || return 1
    sleep 0.005
  done
  return 1
}
since() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", b - a}'; }

# Starts the client and waits for its first stream request: $client and $launched (ms).
client= launched=
start_client() {
  local offset t0 t1
  offset=$(stat -c %s "$log")
  t0=$(now_ms)
  build/app/lumo --service "$url" >/dev/null 2>&1 &
  client=$!
  pids+=("$client")
  t1=$(first_stream_after "$offset" "${1:-30}" "$client") || return 1
  launched=$(since "$t0" "$t1")
}
forget() {
  local kept=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  pids=("${kept[@]}")
}

# A quit ($1: signal or desktop) while the service holds a request ($2: held) or answers at
# once ($2: answered), after a few songs passed over: sets $quit (ms) and $status.
quit= status=
quit_time() {
  local how=$1 state=$2 t0 t1
  fault none
  start_client || return 1
  fault "$([ "$state" = held ] && echo hold || echo none)"
  local press
  for press in $(seq 200); do
    tell org.mpris.MediaPlayer2.Player.Next
    if [ "$state" = held ]; then [ "$(held)" -ge 1 ] && break; else [ "$press" -ge 3 ] && break; fi
    sleep 0.05
  done
  [ "$state" = answered ] || [ "$(held)" -ge 1 ] || return 1
  t0=$(now_ms)
  if [ "$how" = signal ]; then kill -TERM "$client"; else tell org.mpris.MediaPlayer2.Quit; fi
  status=0
  wait "$client" || status=$?
  t1=$(now_ms)
  forget "$client"
  quit=$(since "$t0" "$t1")
  release
  fault none
}

declare -A quits
for run in $(seq "$runs"); do
  for how in signal desktop; do
    for state in held answered; do
      quit_time "$how" "$state" || fail "run $run: no quit measured ($how, $state)"
      [ "$status" -eq 0 ] || fail "run $run: the client ended with status $status ($how, $state)"
      quits[$how.$state]+="$quit "
    done
  done
done

# Every answer 14 s late: the client's launch and a refill, and curl's requests.
late=14000
slow_launch=() floor_launch=() slow_refill=() floor_refill=()
for run in $(seq "$runs"); do
  fault delay "$late"
  start_client 60 || fail "run $run: the client made no stream request within 60 s"
  slow_launch+=("$launched")
  # ⏭ until a press has to wait for a refill: the longest of the waits.
  longest=0
  for _ in $(seq 8); do
    offset=$(stat -c %s "$log")
    t0=$(now_ms)
    tell org.mpris.MediaPlayer2.Player.Next
    t1=$(first_stream_after "$offset" 40 "$client") || fail "run $run: ⏭ made no stream request"
    took=$(since "$t0" "$t1")
    longest=$(awk -v a="$longest" -v b="$took" 'BEGIN {print (b > a) ? b : a}')
    awk -v t="$took" 'BEGIN {exit !(t > 5000)}' && break
  done
  awk -v t="$longest" 'BEGIN {exit !(t > 5000)}' || fail "run $run: no ⏭ refilled the playlist"
  slow_refill+=("$longest")
  kill -TERM "$client"
  wait "$client" || true
  forget "$client"

  offset=$(stat -c %s "$log")
  t0=$(now_ms)
  channels=$(curl -sf -d '' "$url/j/app/radio/channels") || fail "curl got no channels"
  channel=$(grep -o '"channel_id":[^,}]*' <<<"$channels" | head -1 | sed 's/.*://; s/"//g')
  songs=$(curl -sf -d "app_name=radio_desktop_win&version=100&channel=$channel&type=n&h=" \
    "$url/j/app/radio/people") || fail "curl got no playlist"
  stream=$(grep -o '"url":"[^"]*"' <<<"$songs" | head -1 | sed 's/"url":"//; s/"$//; s/\\//g')
  curl -sf -o /dev/null -r 0-1023 "$stream" || fail "curl got no stream"
  t1=$(first_stream_after "$offset" 5) || fail "the floor's stream request is not in the log"
  floor_launch+=("$(since "$t0" "$t1")")
  t0=$(now_ms)
  curl -sf -o /dev/null -d "app_name=radio_desktop_win&version=100&channel=$channel&type=n&h=" \
    "$url/j/app/radio/people" || fail "curl got no playlist"
  t1=$(now_ms)
  floor_refill+=("$(since "$t0" "$t1")")
done
fault none

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
list() { printf '%s\n' "$@" | median; }
ms() { awk -v a="$1" 'BEGIN {printf "%.0f", a}'; }
s() { awk -v a="$1" 'BEGIN {printf "%.1f", a / 1000}'; }
table=$(
  cat <<EOF
| figure | client | floor | goal |
| --- | --- | --- | --- |
| SIGTERM → exit, while the service holds a request | $(ms "$(med "${quits[signal.held]}")") ms | $(ms "$(med "${quits[signal.answered]}")") ms: the same quit while the service answers at once | ≤ 3000 ms |
| the desktop's Quit → exit, while the service holds a request | $(ms "$(med "${quits[desktop.held]}")") ms | $(ms "$(med "${quits[desktop.answered]}")") ms: the same quit while the service answers at once | ≤ 3000 ms |
| launch → first stream request, every answer 14 s late | $(s "$(list "${slow_launch[@]}")") s | $(s "$(list "${floor_launch[@]}")") s: curl asking for the channels, a playlist and the stream in turn | ≤ 35 s |
| ⏭ at the playlist's last song → next stream request, every answer 14 s late | $(s "$(list "${slow_refill[@]}")") s | $(s "$(list "${floor_refill[@]}")") s: curl asking for one playlist | none set |
EOF
)
changed=
[ -z "$(git status --porcelain --untracked-files=no -- . ':!bench/RESULTS.md')" ] || changed=" with changes not committed"
machine="$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
section=$(
  cat <<EOF
Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)$changed on $machine, build type $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' build/CMakeCache.txt); medians of $runs.

$table
EOF
)
echo "$section"
TEXT="$section" awk '
  /^<!-- waits: begin -->$/ {print; print ENVIRON["TEXT"]; skip = 1; next}
  /^<!-- waits: end -->$/ {skip = 0}
  !skip {print}' bench/RESULTS.md >"$work/RESULTS.md"
grep -q '^<!-- waits: end -->$' "$work/RESULTS.md" || fail "bench/RESULTS.md has no markers"
cp "$work/RESULTS.md" bench/RESULTS.md
