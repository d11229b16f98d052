# Sourced by bench/whole-program.sh once the demo service runs ($url, its request log $log),
# with its helpers (fail, median, now_ms, alive, stop, pids) and its folder $work.
#
#   first_sounds RUNS [DELAY_MS]
# exec → first sound, heard through a private PulseAudio's null sink recorded with parec: the
# client (offscreen, its output left to GStreamer's choice) and, in turn with it, a bare
# `gst-launch-1.0 playbin` on the song the client's run began with, with mpg123 ranked first
# as the client ranks it. With DELAY_MS the service's audio takes that long to its first byte
# (the demo service's audio_delay); $lumo_binary names another build of the client to hear.
# Sets $sound_client and $sound_floor (medians, ms) and $sound_client_runs, $sound_floor_runs
# (each run's figure). stop_sound_server ends the sound server.
#
# The sink runs at 48 kHz, one channel, fed zeros all along (pacat), so that the recording
# keeps real time and its byte count when a program starts marks that moment in it; the
# first sample past that mark louder than a whisper is the first sound.

sound_rate=48000
sound_pids=()

# Only the programs heard here reach the private server: the figures measured after it keep
# the output they had.
pulse() { env PULSE_SERVER="unix:$work/pulse.sock" "$@"; }
pulse_env() { echo "PULSE_SERVER=unix:$work/pulse.sock"; }

start_sound_server() {
  [ ${#sound_pids[@]} -gt 0 ] && return 0
  mkdir -p "$work/pulse-home"
  HOME="$work/pulse-home" pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit \
    --log-target=stderr --load="module-null-sink sink_name=rec rate=$sound_rate channels=1" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" \
    >/dev/null 2>&1 &
  sound_pids+=("$!")
  for _ in $(seq 500); do
    pulse pactl info >/dev/null 2>&1 && break
    sleep 0.01
  done
  pulse pactl info >/dev/null 2>&1 || fail "the private sound server did not start"
  env "$(pulse_env)" pacat --playback -d rec --raw --format=s16le --rate=$sound_rate \
    --channels=1 </dev/zero &
  sound_pids+=("$!")
  env "$(pulse_env)" parec -d rec.monitor --raw --format=s16le --rate=$sound_rate --channels=1 \
    --latency-msec=2 >"$work/rec.raw" &
  sound_pids+=("$!")
  # The recording under way before the first program starts.
  sleep 0.5
}

stop_sound_server() {
  local i
  for ((i = ${#sound_pids[@]} - 1; i >= 0; i--)); do stop "${sound_pids[$i]}"; done
  sound_pids=()
}

# The ms from byte OFFSET of the recording to its first sound, waiting up to 10 s while PID
# runs.
sound_after() {
  local offset=$1 pid=$2 n
  for _ in $(seq 2000); do
    n=$(tail -c +"$((offset + 1))" "$work/rec.raw" | od -An -v -td2 -w2 |
      awk '$1 > 64 || $1 < -64 {print NR; exit}')
    [ -n "$n" ] && { awk -v n="$n" -v r=$sound_rate 'BEGIN {printf "%.1f", (n - 1) * 1000 / r}'; return 0; }
    alive "$pid" || return 1
    sleep 0.005
  done
  return 1
}

# Runs a program until its first sound; sets $heard (ms from its start).
heard=
hear() {
  local offset pid
  offset=$(stat -c %s "$work/rec.raw")
  offset=$((offset - offset % 2))
  # Started straight from here, so that the pid stopped is the program's own.
  env "$(pulse_env)" "$@" >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  heard=$(sound_after "$offset" "$pid") || { stop "$pid"; return 1; }
  stop "$pid"
  # Its stream drains before the next program starts.
  sleep 0.3
}

first_sounds() {
  local runs=$1 delay=${2:-0} run offset song
  start_sound_server
  if [ "$delay" -gt 0 ]; then
    curl -sf -o /dev/null -d "mode=audio_delay&delay_ms=$delay" "$url/_demo/fault" ||
      fail "the demo service took no audio_delay"
  fi
  mkdir -p "$work/sound-config"
  # One run of each first, not counted: the first sound of a fresh recording and the first
  # start of each program are not what a listener's launch meets.
  hear env XDG_CONFIG_HOME="$work/sound-config" "${lumo_binary:-build/app/lumo}" \
    --service "$url" || fail "the client made no sound"
  hear env GST_PLUGIN_FEATURE_RANK=mpg123audiodec:MAX gst-launch-1.0 -q playbin \
    "uri=$url/audio/1001.mp3" || fail "the bare playbin made no sound"
  sound_client_runs=() sound_floor_runs=()
  for run in $(seq "$runs"); do
    offset=$(stat -c %s "$log")
    hear env XDG_CONFIG_HOME="$work/sound-config" "${lumo_binary:-build/app/lumo}" \
      --service "$url" ||
      fail "run $run: the client made no sound"
    sound_client_runs+=("$heard")
    song=$(tail -c +"$((offset + 1))" "$log" | sed -n '/"path":"\/audio\//{s/.*"path":"\([^"]*\)".*/\1/p;q}')
    [ -n "$song" ] || fail "run $run: the client's song is not in the log"
    hear env GST_PLUGIN_FEATURE_RANK=mpg123audiodec:MAX gst-launch-1.0 -q playbin "uri=$url$song" ||
      fail "run $run: the bare playbin made no sound"
    sound_floor_runs+=("$heard")
  done
  curl -sf -o /dev/null -d "mode=none" "$url/_demo/fault" || true
  sound_client=$(printf '%s\n' "${sound_client_runs[@]}" | median)
  sound_floor=$(printf '%s\n' "${sound_floor_runs[@]}" | median)
}
