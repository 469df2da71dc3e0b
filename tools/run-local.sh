#!/usr/bin/env bash
# Installs what is missing, builds the game and the local services, starts the services on a
# loopback port with the key from the app's settings, and starts the game against them.
# Extra arguments go to the game (e.g. --device iphone6 --language es-ES).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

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
stop_server() { kill "$server_pid" 2>/dev/null || true; }
trap stop_server EXIT INT TERM
for _ in $(seq 50); do
  curl -fsS "http://$listen/frothify/conntest.asp" >/dev/null 2>&1 && break
  sleep 0.1
done
echo "local services on http://$listen/ (log: $data/server.log)"

game=(build/default/app/pailpop "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display found: starting the game in a virtual X server (xvfb-run)"
  xvfb-run -a -s "-screen 0 1280x1024x24" "${game[@]}"
else
  "${game[@]}"
fi
