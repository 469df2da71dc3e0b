#!/usr/bin/env bash
# Kills a purchasing game process at random moments and checks, after each restart, that no
# purchase was lost or half-done. Usage: tools/purchase-kill-run.sh [kills (200)] [max delay ms]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset asan --target purchase_kill_run >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
  build/asan/tests/app/purchase_kill_run "${1:-200}" "$work" "${2:-40}"
