#!/usr/bin/env bash
# End-to-end test against a real sound server: a private PulseAudio with a null sink at
# 44100 Hz s16le stereo (so neither SDL nor the server resamples or converts), whose monitor
# is recorded while glimmerfen and host_demo play. The checks are in check_playback.py.
#
#   bash tests/e2e/run.sh BUILD_DIR [OPTIONS]   (BUILD_DIR holds shell/glimmerfen, tools/pxm/pxm, ...)
#
# OPTIONS go to check_playback.py: --seconds S, --idle-runs N, --busy-runs N, --no-positions.
#
# scripts/test.sh runs it after the unit tests, on the release build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"

# Everything of the server lives in a private directory, so it neither meets nor disturbs a
# server of the user's (or of another test run).
runtime="$(mktemp -d /tmp/glimmerfen-e2e.XXXXXX)"
export HOME="$runtime" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config"
export PULSE_RUNTIME_PATH="$runtime/pulse" PULSE_STATE_PATH="$runtime/state"
export PULSE_SERVER="unix:$runtime/native"
mkdir -p "$XDG_CONFIG_HOME/pulse"
cat >"$XDG_CONFIG_HOME/pulse/daemon.conf" <<'EOF'
default-sample-format = s16le
default-sample-rate = 44100
alternate-sample-rate = 44100
default-sample-channels = 2
avoid-resampling = yes
EOF

stop_server() {
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$runtime"
}
trap stop_server EXIT

# As root PulseAudio warns but runs as a per-user daemon; --system=false keeps it that way.
# Debug logging tells the checks when the server ran dry (an underrun).
pulseaudio -D -n --system=false --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
  --log-level=debug --log-target="file:$runtime/pulse.log" \
  --load="module-null-sink sink_name=e2e rate=44100 format=s16le channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$runtime/native" || {
  echo "e2e: cannot start PulseAudio" >&2
  cat "$runtime/pulse.log" >&2 || true
  exit 1
}
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null

# The default output: libpulse, not an SDL driver.
unset SDL_AUDIODRIVER
# How soon the first sound reaches the server after startPlayback.
for _ in 1 2 3; do "$build/tests/e2e/start_latency"; done
python3 "$here/check_playback.py" --build "$build" --sink e2e --work "$runtime" --pulse-log "$runtime/pulse.log" "${@:2}"
