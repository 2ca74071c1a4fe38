#!/usr/bin/env bash
# End-to-end test of the Windows program under Wine against a real sound server: a private
# PulseAudio with a null sink at 44100 Hz s16le stereo, whose monitor is recorded while
# glimmerfen.exe plays through Wine's ALSA driver and ALSA's PulseAudio plugin. The checks are
# in check_wine_playback.py.
#
#   bash tests/e2e/run_wine.sh WINDOWS_BUILD_DIR [--busy N --minutes M]
#
# WINDOWS_BUILD_DIR is the windows preset's folder, its tests run. Plain, it is a test: one
# recording, exact or failed (the test command runs it so). With --busy N it is a benchmark:
# N busy processes beside a recording of M minutes, and the dropouts per minute reported.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/null_sink_server.sh"
build="$(cd "${1:?usage: run_wine.sh WINDOWS_BUILD_DIR [--busy N --minutes M]}" && pwd)"
shift
wine="$(cd "$here/../.." && pwd)/scripts/wine.sh"
# The prefix the Windows unit tests made (ctest's wine_prefix test).
export WINEPREFIX="$build/wine-prefix"
# Wine's ALSA driver, which ALSA's PulseAudio plugin takes to the server (docs/windows-program.md
# tells why not Wine's own PulseAudio driver).
export GF_WINE_SOUND=alsa
# That path asks the server to hold 40 ms (30 ms held, measured), so one refill of Wine's that
# comes 40 ms late empties it, even on an idle machine. libpulse's own setting gives the stream
# 120 ms, which Wine keeps full (measured: 120 ms held); what is played stays the same.
export PULSE_LATENCY_MSEC=120

runtime="$(mktemp -d /tmp/glimmerfen-e2e-wine.XXXXXX)"
use_private_server "$runtime"
# ALSA's default device is the server's: the plugin finds it through PULSE_SERVER.
export HOME="$runtime"
cat >"$runtime/.asoundrc" <<'ALSA'
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA

stop_server() {
  "$wine" --server -k 2>/dev/null || true
  stop_private_server "$runtime"
}
trap stop_server EXIT

start_null_sink_server "$runtime"

# A new prefix may still be finishing its own set-up in the background: let it settle first, so
# that the recording does not share the processors with it.
"$wine" wineboot -u >/dev/null 2>&1 || true
"$wine" --server -w 2>/dev/null || true

python3 "$here/check_wine_playback.py" --wine "$wine" --exe "$build/shell/glimmerfen.exe" \
  --native "$build/host/shell/glimmerfen" --sink e2e --work "$runtime" --pulse-log "$runtime/pulse.log" "$@"
