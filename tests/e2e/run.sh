#!/usr/bin/env bash
# End-to-end test against a real sound server: a private PulseAudio with a null sink at
# 44100 Hz s16le stereo (so the server neither resamples nor converts), whose monitor
# is recorded while glimmerfen and host_demo play. The checks are in check_playback.py.
#
#   bash tests/e2e/run.sh BUILD_DIR [OPTIONS]   (BUILD_DIR holds shell/glimmerfen, tools/pxm/pxm, ...)
#
# OPTIONS go to check_playback.py: --seconds S, --idle-runs N, --busy-runs N, --no-positions.
#
# scripts/test.sh runs it after the unit tests, on the release build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/null_sink_server.sh"
build="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"

runtime="$(mktemp -d /tmp/glimmerfen-e2e.XXXXXX)"
export HOME="$runtime"
use_private_server "$runtime"

trap 'stop_private_server "$runtime"' EXIT

start_null_sink_server "$runtime"

# The default output: libpulse, not an SDL driver.
unset SDL_AUDIODRIVER
# How soon the first sound reaches the server after startPlayback.
for _ in 1 2 3; do "$build/tests/e2e/start_latency"; done
python3 "$here/check_playback.py" --build "$build" --sink e2e --work "$runtime" --pulse-log "$runtime/pulse.log" "${@:2}"
