#!/usr/bin/env bash
# Processor time of the windowed game at rest: the game in a real window under Xvfb, left at its
# main menu (or whatever screen it settles on) with nothing touched, its user and system time
# read from /proc before and after a quiet spell. Prints the share of one core.
#
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS] [DEVICE]
# (defaults: build/default, 30, iphone5)
set -euo pipefail

build=${1:-build/default}
seconds=${2:-30}
device=${3:-iphone5}
game="$build/app/pailpop"
[[ -x "$game" ]] || { echo "no $game: build the pailpop target first" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

work=$(mktemp -d)
display=""
xvfb_pid=""
game_pid=""
cleanup() {
  [[ -n "$game_pid" ]] && kill "$game_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
for n in $(seq 90 140); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n "$display" ]] || { echo "no free display number" >&2; exit 2; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
sleep 1

ticks() {  # user + system time of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}

DISPLAY="$display" SDL_AUDIODRIVER=dummy "$game" --device "$device" --documents "$work/docs" \
  >"$work/game.log" 2>&1 &
game_pid=$!
# Start-up and the loading screen's animation, then the menu is left alone.
sleep 8
kill -0 "$game_pid" 2>/dev/null || { echo "the game stopped:" >&2; cat "$work/game.log" >&2; exit 1; }
hz=$(getconf CLK_TCK)
t0=$(ticks "$game_pid")
start=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks "$game_pid")
end=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$start" -v e="$end" -v d="$device" 'BEGIN {
  cpu = (b - a) / hz; wall = e - s;
  printf "%s at rest: %.3f s of processor time in %.1f s: %.2f%% of one core\n", d, cpu, wall, 100 * cpu / wall
}'
