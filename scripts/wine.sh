#!/usr/bin/env bash
# The one place that finds Wine and sets its environment for the tests and scripts.
#
#   scripts/wine.sh PROGRAM.exe [ARGS...]   runs it under Wine's 64-bit loader
#   scripts/wine.sh wineboot --init         (any of Wine's own programs the same way)
#   scripts/wine.sh --server [ARGS...]      runs the wineserver that goes with that loader
#   scripts/wine.sh --where                 prints the loader's path; status 1 without Wine
#
# WINEPREFIX is the caller's. Wine says nothing on its own (WINEDEBUG=-all) and has no sound
# driver, so a program plays on its silent stand-in; GF_WINE_SOUND=alsa leaves Wine's ALSA
# driver on (its PulseAudio driver stays off: it keeps too little queued at the server).
# GF_WINE names the loader when it is somewhere else.
set -euo pipefail

find_loader() {
  [[ -n "${GF_WINE:-}" ]] && { echo "$GF_WINE"; return; }
  # The program is 64-bit: the 64-bit loader first (Debian's wine64 package keeps it off the
  # PATH). `wine` may be the 32-bit one, which a kernel without 32-bit support cannot start.
  command -v wine64 && return
  dpkg-query -L wine64 2>/dev/null | grep -m1 '/wine64$' && return
  command -v wine && return
  return 1
}

if ! loader=$(find_loader) || [[ ! -x "$loader" ]]; then
  echo "wine.sh: Wine not found (install wine64: bash scripts/setup.sh test)" >&2
  exit 1
fi

export WINEDEBUG=-all
case "${GF_WINE_SOUND:-none}" in
  alsa) export WINEDLLOVERRIDES=winepulse.drv=d ;;
  *) export WINEDLLOVERRIDES=winepulse.drv,winealsa.drv=d ;;
esac

case "${1:-}" in
  --where) echo "$loader" ;;
  --server)
    server="$(dirname "$loader")/wineserver64"
    [[ -x "$server" ]] || server="$(command -v wineserver || true)"
    [[ -n "$server" ]] || { echo "wine.sh: wineserver not found" >&2; exit 1; }
    exec "$server" "${@:2}" ;;
  *) exec "$loader" "$@" ;;
esac
