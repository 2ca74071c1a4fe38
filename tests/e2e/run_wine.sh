#!/usr/bin/env bash
# End-to-end test of the Windows program under Wine against a real sound server: a private
# PulseAudio with a null sink at 44100 Hz s16le stereo, whose monitor is recorded while
# glimmerfen.exe plays through Wine's PulseAudio driver. The checks are in
# check_wine_playback.py.
#
#   bash tests/e2e/run_wine.sh WINDOWS_BUILD_DIR   (the windows preset's folder, tests run)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/null_sink_server.sh"
build="$(cd "${1:?usage: run_wine.sh WINDOWS_BUILD_DIR}" && pwd)"
wine="${GF_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
# The prefix the Windows unit tests made (ctest's wine_prefix test).
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# Wine's own PulseAudio driver (8.0) keeps 30 ms at the server, three 10 ms periods sent by a
# timer that falls behind the sink's clock: the server ran dry once or twice in 5 s, idle or
# at real-time priority alike. Without it Wine uses its ALSA driver, which ALSA's PulseAudio
# plugin takes to the same server with more queued; that recorded sample-exact every time.
export WINEDLLOVERRIDES=winepulse.drv=d

runtime="$(mktemp -d /tmp/glimmerfen-e2e-wine.XXXXXX)"
use_private_server "$runtime"
# ALSA's default device is the server's: the plugin finds it through PULSE_SERVER.
export HOME="$runtime"
cat >"$runtime/.asoundrc" <<'ALSA'
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA

wineserver="$(dirname "$wine")/wineserver64"
[[ -x "$wineserver" ]] || wineserver="$(command -v wineserver || echo true)"
stop_server() {
  "$wineserver" -k 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$runtime"
}
trap stop_server EXIT

start_null_sink_server "$runtime"

# A new prefix may still be finishing its own set-up in the background: let it settle first, so
# that the recording does not share the processors with it.
"$wine" wineboot -u >/dev/null 2>&1 || true
"$wineserver" -w 2>/dev/null || true

python3 "$here/check_wine_playback.py" --wine "$wine" --exe "$build/shell/glimmerfen.exe" \
  --native "$build/host/shell/glimmerfen" --sink e2e --work "$runtime" --pulse-log "$runtime/pulse.log"
