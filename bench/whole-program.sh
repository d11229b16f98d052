#!/usr/bin/env bash
# The whole client's figures against the demo radio service on loopback, drawn offscreen
# with GStreamer's default audio output, each beside its floor measured in the same run by
# a program of its own (bench/Floors.cpp): launch to the first stream request, exec to the
# first sound heard through a private sound server beside a bare playbin (bench/first-sound.sh),
# also with the audio's first byte 20 ms late, 下一首 to the
# next stream request, CPU, wake-ups and memory while playing, memory after many songs, and
# the player's song change beside a bare playbin's start (player_bench). Every figure is a
# median of RUNS (at least 5). Writes the table, with the machine and the date, into
# bench/RESULTS.md between its markers and prints it; when a figure could not be measured,
# says which on stderr and exits 1 without writing.
# Memory while playing stands beside two floors: the window and a playbin in one process,
# and that with the client's texts and libcurl initialised (what any libcurl client holds).
#   bench/whole-program.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ "$runs" -lt 5 ]; then
  echo "usage: bench/whole-program.sh [RUNS]   (RUNS: a whole number from 5, default 5)" >&2
  exit 2
fi
fail() {
  echo "whole-program: $*; no figures written" >&2
  exit 1
}

cmake -S . -B build >/dev/null
cmake --build build -j 6 --target lumo lumo-demo-service lumo_floor client_songs player_bench \
  >/dev/null
gst-inspect-1.0 >/dev/null 2>&1 || true

source bench/demo-service.sh
work=$(mktemp -d)
pids=()
cleanup() {
  declare -F stop_sound_server >/dev/null && stop_sound_server
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  stop_demo_service
  rm -rf "$work"
}
trap cleanup EXIT

log=$work/requests.log
# The music of the default mode is made once, which takes a while the first time.
bench_demo_service --wait 600 --log "$log"
url=$demo_service_url
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
now_ms() { echo "${EPOCHREALTIME/./}" | awk '{printf "%.3f", $1 / 1000}'; }
# Still running, not merely not yet reaped.
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
# Time on a CPU (ns) and context switches, summed over the process's threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
# The part of it that is font files mapped for drawing text (a bare window draws none).
font_kib() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {font = ($6 ~ /\.(ttf|ttc|otf)$/)} font && /^Rss:/ {s += $2}
    END {print s + 0}' "/proc/$1/smaps"
}

# The time of the first stream request logged after byte OFFSET, waiting for it up to 10 s
# while PID runs. The log's keys are sorted: the time in ms is the last; a request logged
# within a ms counts from that ms's middle.
first_stream_after() {
  local offset=$1 pid=$2 t
  for _ in $(seq 2000); do
    t=$(tail -c +"$((offset + 1))" "$log" |
      sed -n '/"path":"\/audio\//{s/.*"time":\([0-9][0-9]*\)}$/\1/p;q}')
    [ -n "$t" ] && { echo "$t.5"; return 0; }
    alive "$pid" || return 1
    sleep 0.005
  done
  return 1
}

# Starts a program and sets $launched to the ms from its start to its first stream
# request; the program is left running, its pid in $started.
started= launched=
launch_time() {
  local offset t0 t1
  offset=$(stat -c %s "$log")
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 &
  started=$!
  pids+=("$started")
  t1=$(first_stream_after "$offset" "$started") || return 1
  launched=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", b - a}')
}
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# exec → first sound through a private sound server, beside a bare playbin on the same
# song, with the service's audio at once and 20 ms late to its first byte.
source bench/first-sound.sh
first_sounds "$runs"
sound_c=$sound_client sound_f=$sound_floor
sound_c_runs="${sound_client_runs[*]}" sound_f_runs="${sound_floor_runs[*]}"
first_sounds "$runs" 20
late_c=$sound_client late_f=$sound_floor
late_c_runs="${sound_client_runs[*]}" late_f_runs="${sound_floor_runs[*]}"
stop_sound_server

# Launch, the client and its floor in turn.
client_launch=() floor_launch=()
for run in $(seq "$runs"); do
  launch_time build/app/lumo --service "$url" || fail "run $run: the client made no stream request"
  client_launch+=("$launched")
  [ "$run" -eq "$runs" ] && client=$started || stop "$started"
  launch_time build/bench/lumo_floor launch "$url" || fail "run $run: the floor made no stream request"
  floor_launch+=("$launched")
  [ "$run" -eq "$runs" ] && window_playbin=$started || stop "$started"
done

# Steady play: the client and the floors side by side over the same windows of time.
offset=$(stat -c %s "$log")
build/bench/lumo_floor playbin "$url/audio/1001.mp3" >/dev/null 2>&1 &
playbin=$!
pids+=("$playbin")
build/bench/lumo_floor window >/dev/null 2>&1 &
window=$!
pids+=("$window")
build/bench/lumo_floor texts >/dev/null 2>&1 &
texts=$!
pids+=("$texts")
build/bench/lumo_floor together "$url" >/dev/null 2>&1 &
together=$!
pids+=("$together")
sleep 5
procs=("$client" "$playbin" "$window" "$window_playbin" "$texts" "$together")
declare -A cpu wake rss fonts
for p in "${procs[@]}"; do
  alive "$p" || fail "a program ended while playing"
  cpu[$p]="" wake[$p]="" rss[$p]="" fonts[$p]=""
done
span=4
for _ in $(seq "$runs"); do
  declare -A c0 s0
  for p in "${procs[@]}"; do c0[$p]=$(cpu_ns "$p") s0[$p]=$(switches "$p"); done
  sleep "$span"
  for p in "${procs[@]}"; do
    cpu[$p]+="$(awk -v a="${c0[$p]}" -v b="$(cpu_ns "$p")" -v s=$span 'BEGIN {print (b - a) / s / 1e7}') "
    wake[$p]+="$(awk -v a="${s0[$p]}" -v b="$(switches "$p")" -v s=$span 'BEGIN {print (b - a) / s}') "
    rss[$p]+="$(rss_kib "$p") "
    fonts[$p]+="$(font_kib "$p") "
  done
done
for p in "${procs[@]}"; do alive "$p" || fail "a program ended while playing"; done
med() { tr ' ' '\n' <<<"$1" | grep . | median; }
# "min–max" of the values in $1.
spread() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk -v d="${2:-1}" 'NR == 1 {lo = $1} {hi = $1}
  END {printf "%.1f–%.1f", lo / d, hi / d}'; }
for p in "${procs[@]}"; do stop "$p"; done
pids=()

# Song changes: the client's controller in one process, then the floor.
songs=$(build/bench/client_songs "$url" "$log" "$((3 * runs))" 20 500) || fail "the client's song changes failed"
client_next=$(awk '/^next / {print $2}' <<<"$songs")
rss20=$(awk '/^rss / {print $2}' <<<"$songs")
rss500=$(awk '/^rss / {print $3}' <<<"$songs")
floor_next=$(build/bench/lumo_floor next "$url" "$log" "$((3 * runs))") || fail "the floor's song changes failed"

# The player alone, on a fake sink, beside a bare playbin's start.
bench_out=$(build/bench/player_bench --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true \
  --benchmark_filter='BarePlaybinFirstPosition|PlayerTickDrivenSongChange' 2>/dev/null) ||
  fail "player_bench failed"
bare_start=$(awk '/BarePlaybinFirstPosition.*_median/ {print $2}' <<<"$bench_out")
player_change=$(awk '/PlayerTickDrivenSongChange.*_median/ {print $2}' <<<"$bench_out")

values=("$(printf '%s\n' "${client_launch[@]}" | median)" "$(printf '%s\n' "${floor_launch[@]}" | median)" "$sound_c" "$sound_f" "$late_c" "$late_f"
  "$client_next" "$floor_next" "$rss20" "$rss500" "$bare_start" "$player_change")
for v in "${values[@]}"; do [ -n "$v" ] || fail "a figure is missing"; done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
f1() { awk -v a="$1" 'BEGIN {printf "%.1f", a}'; }
f2() { awk -v a="$1" 'BEGIN {printf "%.2f", a}'; }
mib() { awk -v a="$1" 'BEGIN {printf "%.1f", a / 1024}'; }
l_c=$(f1 "${values[0]}") l_f=$(f1 "${values[1]}")
n_c=$(f1 "$client_next") n_f=$(f1 "$floor_next")
cpu_c=$(f2 "$(med "${cpu[$client]}")") cpu_f=$(f2 "$(med "${cpu[$playbin]}")")
w_c=$(f1 "$(med "${wake[$client]}")") w_f=$(f1 "$(med "${wake[$playbin]}")") w_w=$(f1 "$(med "${wake[$window]}")")
r_c=$(mib "$(med "${rss[$client]}")") r_f=$(mib "$(med "${rss[$window_playbin]}")")
fonts_c=$(mib "$(med "${fonts[$client]}")")
r_w=$(mib "$(med "${rss[$window]}")") r_t=$(mib "$(med "${rss[$texts]}")")
fonts_t=$(mib "$(med "${fonts[$texts]}")")
r_o=$(mib "$(med "${rss[$together]}")")

table=$(
  cat <<EOF
| figure | client | floor | client beside floor | goal |
| --- | --- | --- | --- | --- |
| launch → first stream request | $l_c ms ($(spread "${client_launch[*]}")) | $l_f ms ($(spread "${floor_launch[*]}")): a bare 400 × 260 Qt window shown, channels, playlist and cover on one libcurl handle, then a playbin on the stream | $(ratio "$l_c" "$l_f") × | ≤ 1.0 × |
| exec → first sound, heard through a sound server | $(f1 "$sound_c") ms ($(spread "$sound_c_runs")) | $(f1 "$sound_f") ms ($(spread "$sound_f_runs")): a bare \`gst-launch-1.0 playbin\` on the same song, mpg123 first | $(ratio "$sound_c" "$sound_f") × | ≤ 1.0 × |
| exec → first sound, the audio's first byte 20 ms late | $(f1 "$late_c") ms ($(spread "$late_c_runs")) | $(f1 "$late_f") ms ($(spread "$late_f_runs")): the same bare playbin | $(ratio "$late_c" "$late_f") × | ≤ 1.0 × |
| 下一首 → next stream request | $n_c ms | $n_f ms: a POST, a cover GET and the playbin's new uri | $(ratio "$n_c" "$n_f") × | ≤ 1.1 × |
| CPU while playing | $cpu_c % of a core | $cpu_f %: a bare playbin on the same stream and output | $(ratio "$cpu_c" "$cpu_f") × | ≤ 1.25 × |
| wake-ups while playing | $w_c /s | $w_f /s a bare playbin; $w_w /s a bare Qt window | $(awk -v a="$w_c" -v b="$w_f" 'BEGIN {printf "%+.1f", a - b}') /s | ≤ playbin + 2 /s |
| resident memory while playing | $r_c MiB, of which font files $fonts_c MiB | $r_f MiB: the Qt window and the playbin in one process (for scale, not the floor: a bare window $r_w MiB, the same window drawing the client's texts with labels $r_t MiB, of which font files $fonts_t MiB) | $(awk -v a="$r_c" -v b="$r_f" 'BEGIN {printf "%+.1f", a - b}') MiB | ≤ floor + 8 MiB |
| resident memory while playing, beside what any libcurl client pays | $r_c MiB ($(spread "${rss[$client]}" 1024)) | $r_o MiB ($(spread "${rss[$together]}" 1024)): one process drawing the same texts, with libcurl initialised and asking the channels and the playlist, and a playbin on the same stream | $(awk -v a="$r_c" -v b="$r_o" 'BEGIN {printf "%+.1f", a - b}') MiB | ≤ floor + 4 MiB |
| resident memory after 500 song changes | $(mib "$rss500") MiB | $(mib "$rss20") MiB after 20 | $(awk -v a="$rss500" -v b="$rss20" 'BEGIN {printf "%+.1f", (a - b) / 1024}') MiB | within 1 MiB |
| player song change (player_bench, fake sink) | $(f1 "$player_change") ms | $(f1 "$bare_start") ms: a bare playbin's start | $(ratio "$player_change" "$bare_start") × | none set (claimed earlier: 1.19 ×) |
EOF
)
changed=
[ -z "$(git status --porcelain --untracked-files=no -- . ':!bench/RESULTS.md')" ] || changed=" with changes not committed"
machine="$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
section=$(
  cat <<EOF
Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)$changed on $machine; medians of $runs ($((3 * runs)) for the song changes).

$table
EOF
)
echo "$section"
# The table replaces what stands between the markers in bench/RESULTS.md.
TEXT="$section" awk '
  /^<!-- whole-program: begin -->$/ {print; print ENVIRON["TEXT"]; skip = 1; next}
  /^<!-- whole-program: end -->$/ {skip = 0}
  !skip {print}' bench/RESULTS.md >"$work/RESULTS.md"
grep -q '^<!-- whole-program: end -->$' "$work/RESULTS.md" || fail "bench/RESULTS.md has no markers"
cp "$work/RESULTS.md" bench/RESULTS.md
