# Sourced by the end-to-end scripts. use_private_server DIR points this shell's sound clients at
# a PulseAudio whose every file lives in DIR, so it neither meets nor disturbs a server of the
# user's (or of another test run); start_null_sink_server then starts it with one null sink, e2e,
# at 44100 Hz s16le stereo, so nothing on the way resamples or converts.
use_private_server() {
  local runtime=$1
  export XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config"
  export PULSE_RUNTIME_PATH="$runtime/pulse" PULSE_STATE_PATH="$runtime/state"
  export PULSE_SERVER="unix:$runtime/native"
  mkdir -p "$XDG_CONFIG_HOME/pulse"
  cat >"$XDG_CONFIG_HOME/pulse/daemon.conf" <<'CONF'
default-sample-format = s16le
default-sample-rate = 44100
alternate-sample-rate = 44100
default-sample-channels = 2
avoid-resampling = yes
CONF
}

start_null_sink_server() {
  local runtime=$1
  # As root PulseAudio warns but runs as a per-user daemon; --system=false keeps it that way.
  # Debug logging tells the checks when the server ran dry (an underrun). The sink takes no
  # rewinds: its monitor could not follow one, and the start of each new stream was lost to it.
  pulseaudio -D -n --system=false --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
    --log-level=debug --log-target="file:$runtime/pulse.log" \
    --load="module-null-sink sink_name=e2e rate=44100 format=s16le channels=2 norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$runtime/native" || {
    echo "e2e: cannot start PulseAudio" >&2
    cat "$runtime/pulse.log" >&2 || true
    return 1
  }
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null
}

# stop_private_server DIR: ends the server use_private_server DIR pointed at and removes DIR (for
# the scripts' EXIT traps).
stop_private_server() {
  local pid
  pid=$(cat "$1/pulse/pid" 2>/dev/null || true)
  pulseaudio --kill 2>/dev/null || true
  # The server goes on writing into DIR until it has ended (a removal meanwhile found the
  # folder not empty): wait for its end first.
  if [[ -n $pid ]]; then
    tail --pid="$pid" -f /dev/null 2>/dev/null || true
  fi
  rm -rf "$1"
}
