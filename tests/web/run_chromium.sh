#!/usr/bin/env bash
# The page in headless Chromium against a private PulseAudio null sink (the one the end-to-end
# test uses): the worklet's OfflineAudioContext render is compared with pxm render, and the page
# is played by a click; the checks are in check_chromium.py.
#
#   bash tests/web/run_chromium.sh WEB_BUILD_DIR NATIVE_BUILD_DIR [--live]
#
# The page's live recording is a benchmark, not a test: `bash tests/web/run_chromium.sh build/web
# build/release --live` plays the page 50 s while recording the sink and reports its dropouts per
# minute; the test command does not run it.
# (Chromium's output drops device buffers on a busy machine: docs/web.md.)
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
