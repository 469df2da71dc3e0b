#!/usr/bin/env python3
"""Hostile sizes and slow peers against a real pailpop-server, with its shipped defaults.

    tools/hostile-load.py build/default/services/pailpop-server

Starts the server on a loopback port over a fresh data folder and runs, one after the other:
  slow heads   1,100 connections from 127.0.0.1 that send a header byte every 3 s;
  bombs        16 uploads at once of a 2 KiB PNG that claims 4096 x 4096 pixels, then 16 of
               one that claims 4032 x 3024 (within the pixel cap);
  large        16 uploads at once of a 4096 x 4096 PNG of about 130 KiB;
  heavy        16 uploads at once of a 4032 x 3024 PNG (a camera's size, honest bytes per
               pixel), each from an address of its own (no per-address budget applies).
During each, a ping from 127.0.0.2 every 50 ms; prints the slowest ping and the server's peak
resident memory (VmHWM) after each stage. Loopback only.
"""
import base64
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

KEY = "k3yk3yk3y123"


def png(width, height, bit_depth, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def bomb(width, height):
    return png(width, height, 1, (b"\x00" + b"\x00" * ((width + 7) // 8)) * height)


def speckled(width, height, every, seed):
    rnd = random.Random(seed)
    raw = bytearray(b"\x80" * (width * height))
    for i in range(0, len(raw), every):
        raw[i] = rnd.randrange(256)
    rows = b"".join(b"\x00" + bytes(raw[y * width:(y + 1) * width]) for y in range(height))
    return png(width, height, 8, rows)


def request(path, body, source="127.0.0.2", port=0, timeout=60):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    head = (f"POST {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    s.sendall(head + body)
    out = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            out += b
    except OSError:
        pass
    s.close()
    return out


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def pinger(port, stop, worst):
    ping = f"k={KEY}&pid=&plat=2&did=load".encode()
    while not stop.is_set():
        t = time.monotonic()
        r = request("/pailpop-api/", ping, port=port, timeout=30)
        ms = (time.monotonic() - t) * 1000
        if b'"status":true' not in r:
            ms = float("inf")
        worst[0] = max(worst[0], ms)
        time.sleep(0.05)


def stage(name, pid, port, work):
    stop = threading.Event()
    worst = [0.0]
    t = threading.Thread(target=pinger, args=(port, stop, worst))
    t.start()
    replies = work()
    stop.set()
    t.join()
    kinds = {}
    for r in replies:
        text = r.split(b"\r\n\r\n", 1)[-1].decode(errors="replace")
        text = "success" if text.startswith("success::") else text[:40]
        kinds[text] = kinds.get(text, 0) + 1
    print(f"{name}: slowest ping {worst[0]:.1f} ms, peak {peak_mib(pid):.0f} MiB; replies {kinds}")


def uploads(port, picture, count, own_addresses, shared="127.0.0.3"):
    body = b"image_file=" + base64.b64encode(picture)
    replies = [b""] * count

    def one(i):
        source = f"127.0.0.{10 + i}" if own_addresses else shared
        replies[i] = request("/frothify/process.php", body, source=source, port=port)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return replies


def slow_heads(port, count, seconds):
    conns = []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.connect(("127.0.0.1", port))
        try:
            s.send(b"GET /frothify/conntest.asp HTTP/1.1\r\nX-Slow: ")
        except OSError:
            pass
        conns.append(s)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(3)
        for s in conns:
            try:
                s.send(b"a")
            except OSError:
                pass
    open_count = 0
    for s in conns:
        try:
            s.setblocking(False)
            s.recv(1)  # the refusal, or the end of a connection closed to make room
        except BlockingIOError:
            open_count += 1
        except OSError:
            pass
        s.close()
    print(f"slow heads: {open_count} of {count} still open after {seconds} s")
    return []


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        key = os.path.join(d, "key")
        with open(key, "w") as f:
            f.write(KEY)
        server = subprocess.Popen(
            [binary, "serve", "--listen", "127.0.0.1:0", "--data", d, "--api-key-file", key],
            stderr=subprocess.PIPE, text=True)
        port = 0
        for line in server.stderr:
            if "listening on" in line:
                port = int(line.split("http://127.0.0.1:")[1].split("/")[0])
                break
        threading.Thread(target=lambda: [None for _ in server.stderr], daemon=True).start()
        print(f"server up, peak {peak_mib(server.pid):.0f} MiB")
        stage("slow heads", server.pid, port, lambda: slow_heads(port, 1100, 12))
        b = bomb(4096, 4096)
        stage(f"bombs ({len(b)} bytes)", server.pid, port, lambda: uploads(port, b, 16, False))
        b2 = bomb(4032, 3024)
        stage(f"bombs within the pixel cap ({len(b2)} bytes)", server.pid, port,
              lambda: uploads(port, b2, 16, False, "127.0.0.5"))
        large = speckled(4096, 4096, 997, 1)
        stage(f"large ({len(large) // 1024} KiB)", server.pid, port,
              lambda: uploads(port, large, 16, False, "127.0.0.4"))
        heavy = speckled(4032, 3024, 37, 2)
        stage(f"heavy ({len(heavy) // 1024} KiB)", server.pid, port,
              lambda: uploads(port, heavy, 16, True))
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
