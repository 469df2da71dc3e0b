#!/usr/bin/env bash
# How long a game ping waits while many slow clients are connected, straight to pailpop-server and
# through nginx with deploy/nginx/pailpop.conf (TLS with a certificate of a throw-away authority).
# Each slow client sends one byte of a request header every 3 s. Everything runs on loopback.
#   tools/bench-proxy.sh [SLOW_CLIENTS]    (default 1100: more than the server's 1024 workers)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
slow=${1:-1100}
cmake --preset default >/dev/null
cmake --build --preset default -j 4 --target pailpop-server >/dev/null
server_bin="$root/build/default/services/pailpop-server"
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x $nginx_bin ]] || { echo "nginx is not installed (tools/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pailpop-proxy.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The authority and the server's certificate.
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout "$work/ca.key" -out "$work/ca.pem" -days 1 -subj "/CN=bench authority" 2>/dev/null
openssl req $ec -keyout "$work/server.key" -out "$work/server.csr" -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 1 -extfile "$work/ext.cnf" 2>/dev/null

key=0123456789abcdef0123456789abcdef
( umask 077; echo "$key" >"$work/api-key" )
server_port=$(free_port)
"$server_bin" serve --listen "127.0.0.1:$server_port" --data "$work/data" --api-key-file "$work/api-key" \
  --api-rate 0 --upload-rate 0 --max-connections-per-address 0 --trust-forwarded-for yes \
  2>"$work/server.log" &
pids+=($!)

proxy_port=$(free_port)
mkdir -p "$work/nginx"
sed -e "s#server 127.0.0.1:8765 #server 127.0.0.1:$server_port #" \
    -e "s#listen 443 ssl;#listen 127.0.0.1:$proxy_port ssl;#" \
    -e "s#/etc/ssl/pailpop/fullchain.pem#$work/server.pem#" \
    -e "s#/etc/ssl/pailpop/privkey.pem#$work/server.key#" \
    deploy/nginx/pailpop.conf >"$work/nginx/pailpop.conf"
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
worker_processes 2;
worker_rlimit_nofile 16384;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  include $work/nginx/pailpop.conf;
}
EOF
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
ulimit -n "$(ulimit -Hn)"

python3 - "$server_port" "$proxy_port" "$work/ca.pem" "$key" "$slow" <<'EOF'
import socket, ssl, statistics, sys, threading, time, http.client

server_port, proxy_port, ca, key, slow = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
tls = ssl.create_default_context(cafile=ca)
body = f"k={key}&pid=&plat=2&did=bench&"

def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing answers on port {port}")

def ping(port, secure):
    start = time.monotonic()
    c = (http.client.HTTPSConnection("127.0.0.1", port, context=tls, timeout=15) if secure
         else http.client.HTTPConnection("127.0.0.1", port, timeout=15))
    try:
        c.request("POST", "/pailpop-api/", body, {"Content-Type": "application/x-www-form-urlencoded"})
        r = c.getresponse()
        ok = r.status == 200 and b'"status":true' in r.read()
    except OSError:
        ok = False  # no answer within 15 s, or the connection was dropped
    c.close()
    return (time.monotonic() - start) * 1000, ok

def measure(name, port, secure, n=20):
    times, failed = [], 0
    for _ in range(n):
        ms, ok = ping(port, secure)
        times.append(ms)
        failed += not ok
        time.sleep(0.1)
    times.sort()
    print(f"{name:44s} p50 {statistics.median(times):8.1f} ms  p99 {times[int(0.99 * (n - 1))]:8.1f} ms"
          f"  max {times[-1]:8.1f} ms  failed {failed}", flush=True)

stop = threading.Event()
def hold(port, secure, count):
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), 10)
        if secure:
            s = tls.wrap_socket(s, server_hostname="127.0.0.1")
        s.send(b"P")  # at once: a connection silent past the keep-alive time-out is closed
        socks.append(s)
    header = b"OST /pailpop-api/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 10000
    i = 0
    while True:
        for s in socks:
            try:
                s.send(header[i:i + 1])
            except OSError:
                pass
        i += 1
        if stop.wait(3):
            break
    for s in socks:
        s.close()

wait_for(server_port)
wait_for(proxy_port)
measure("server, alone", server_port, False)
measure("nginx (TLS), alone", proxy_port, True)
for name, port, secure in (("server, beside %d slow clients" % slow, server_port, False),
                           ("nginx (TLS), beside %d slow clients" % slow, proxy_port, True)):
    stop.clear()
    t = threading.Thread(target=hold, args=(port, secure, slow))
    t.start()
    time.sleep(4)  # every slow client connected and sending
    measure(name, port, secure, 5)
    stop.set()
    t.join()
EOF
