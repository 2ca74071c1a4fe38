#!/usr/bin/env bash
# The page in headless Chromium against a private PulseAudio null sink (the one the end-to-end
# test uses): the worklet's OfflineAudioContext render is compared with pxm render, and the page
# is played by a click; the checks are in check_chromium.py.
#
#   bash tests/web/run_chromium.sh WEB_BUILD_DIR NATIVE_BUILD_DIR [--live]
#
# --live also records the sink and holds the page's live output and position() to the render:
# not yet reliable on a busy machine (docs/web.md), so scripts/test.sh, which runs this after
# the web build's own tests with build/web and build/release, does not ask for it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../e2e/null_sink_server.sh"
web="$(cd "${1:?usage: run_chromium.sh WEB_BUILD_DIR NATIVE_BUILD_DIR}" && pwd)"
native="$(cd "${2:?usage: run_chromium.sh WEB_BUILD_DIR NATIVE_BUILD_DIR}" && pwd)"

runtime="$(mktemp -d /tmp/glimmerfen-web.XXXXXX)"
export HOME="$runtime"
use_private_server "$runtime"

trap 'stop_private_server "$runtime"' EXIT

start_null_sink_server "$runtime"
python3 "$here/check_chromium.py" --web "$web" --pxm "$native/tools/pxm/pxm" --sink e2e --work "$runtime" \
  --pulse-log "$runtime/pulse.log" "${@:3}"
