#!/usr/bin/env bash
# Kills a purchasing game process at random moments and checks, after each restart, that no
# purchase was lost or half-done.
#   tools/purchase-kill-run.sh [kills (200)] [max delay ms (40)]
#   tools/purchase-kill-run.sh --replay [kills (200)] [max delay us (30000)]
#     kills the start that replays a purchase's journal, at random moments while it opens
#   tools/purchase-kill-run.sh --server [kills (200)] [max delay ms (400)]
#   tools/purchase-kill-run.sh --server-drop [kills (200)] [max delay ms (400)]
#     a registered player buying entries and frames against the real server (every third reply
#     lost with --server-drop); after each kill the device and the server must agree
set -euo pipefail
cd "$(dirname "$0")/.."
mode=()
delay=40
if [[ "${1:-}" == "--replay" ]]; then
  mode=(replay)
  delay=30000
  shift
elif [[ "${1:-}" == "--server" || "${1:-}" == "--server-drop" ]]; then
  mode=("${1#--}")
  delay=400
  shift
fi
cmake --build --preset asan --target purchase_kill_run pailpop-server >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
  build/asan/tests/app/purchase_kill_run "${mode[@]}" "${1:-200}" "$work" "${2:-$delay}"
