#!/usr/bin/env bash
# End-to-end test of the Windows program under Wine against a real sound server: a private
# PulseAudio with a null sink at 44100 Hz s16le stereo, whose monitor is recorded while
# glimmerfen.exe plays through Wine's PulseAudio driver. The checks are in
# check_wine_playback.py.
#
#   bash tests/e2e/run_wine.sh WINDOWS_BUILD_DIR   (the windows preset's folder, tests run)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run_wine.sh WINDOWS_BUILD_DIR}" && pwd)"
wine="${GF_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
# The prefix the Windows unit tests made (ctest's wine_prefix test).
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
unset WINEDLLOVERRIDES

runtime="$(mktemp -d /tmp/glimmerfen-e2e-wine.XXXXXX)"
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

wineserver="$(dirname "$wine")/wineserver64"
[[ -x "$wineserver" ]] || wineserver="$(command -v wineserver || echo true)"
stop_server() {
  "$wineserver" -k 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$runtime"
}
trap stop_server EXIT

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

# A new prefix may still be finishing its own set-up in the background: let it settle first, so
# that the recording does not share the processors with it.
"$wine" wineboot -u >/dev/null 2>&1 || true
"$wineserver" -w 2>/dev/null || true

python3 "$here/check_wine_playback.py" --wine "$wine" --exe "$build/shell/glimmerfen.exe" \
  --native "$build/host/shell/glimmerfen" --sink e2e --work "$runtime" --pulse-log "$runtime/pulse.log"
