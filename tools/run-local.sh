#!/usr/bin/env bash
# Installs what is missing, builds the game and the local services (only those two: the tests and
# benchmarks are built by tools/test.sh), starts the services on a loopback port with the key from
# the app's settings, and starts the game against them.
#   --fresh   start over as a new player: the game's documents and caches are removed first
# Other arguments go to the game (e.g. --device iphone6 --language es-ES).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fresh=0
game_args=()
for a in "$@"; do
  if [[ $a == --fresh ]]; then fresh=1; else game_args+=("$a"); fi
done

bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target pailpop pailpop-server

# Where the game keeps the player's save (the engine's XDG defaults for the id "pailpop").
documents="${XDG_DATA_HOME:-$HOME/.local/share}/pailpop"
caches="${XDG_CACHE_HOME:-$HOME/.cache}/pailpop"
if ((fresh)); then
  echo "--fresh: removing the player's documents ($documents) and caches ($caches)"
  rm -rf -- "$documents" "$caches"
fi

settings="$root/resources/settings.json"
data="${PAILPOP_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/pailpop-server}"
mkdir -p "$data"
keyfile="$data/api-key"
# The key file is readable by this user only; the key never appears on a command line.
( umask 077; python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["API_KEY"])' "$settings" > "$keyfile" )
listen=$(python3 -c 'import json,sys,urllib.parse as u; p=u.urlsplit(json.load(open(sys.argv[1]))["BASE_URL"]); print(f"{p.hostname}:{p.port or 80}")' "$settings")

server="$root/build/default/services/pailpop-server"
"$server" admin --data "$data" seed-demo
"$server" serve --listen "$listen" --data "$data" --api-key-file "$keyfile" 2>>"$data/server.log" &
server_pid=$!
xvfb_pid=""
game_pid=""
stop_all() {
  # The game first, and only once it has gone its X server; the server drains and exits 0.
  if [[ -n $game_pid ]]; then
    kill "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
  fi
  kill "$server_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_all EXIT INT TERM
for _ in $(seq 50); do
  curl -fsS "http://$listen/frothify/conntest.asp" >/dev/null 2>&1 && break
  sleep 0.1
done
if ! kill -0 "$server_pid" 2>/dev/null; then
  # Most likely the port is taken (another server on $listen): say so rather than play against it.
  echo "the local server did not start; the end of $data/server.log:" >&2
  tail -n 5 "$data/server.log" >&2
  exit 1
fi

cat <<EOF
local services on http://$listen/ (pid $server_pid)
  server data:   $data (pailpop.sqlite3; log: $data/server.log)
game documents:  $documents (the player's save; start over with: bash tools/run-local.sh --fresh)
game caches:     $caches
EOF

game=(build/default/app/pailpop "${game_args[@]}")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # A virtual X server of our own, so that its display number can be told.
  n=99
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  export DISPLAY=":$n"
  cat <<EOF
no display found: the game runs in a virtual X server on DISPLAY=:$n (pid $xvfb_pid)
  screenshot: DISPLAY=:$n import -window root shot.png      (ImageMagick)
  watch live: x11vnc -display :$n -localhost -nopw -once     (apt-get install x11vnc), then
              a VNC viewer on 127.0.0.1:5900
EOF
fi
echo "stop: close the window, Ctrl+C here or kill $$; the server (and a virtual X server) stop too"
"${game[@]}" &
game_pid=$!
wait "$game_pid"
