#!/usr/bin/env bash
# Makes the screenshots of every screen for the README with the test driver: starts the local
# services on a free loopback port (with the demo prizes), runs the game headless once per
# device (phone, android-fhd, ipad) and writes docs/screenshots/<screen>-<device>.png. Rerun it
# whenever the art changes.
# With a language other than English (PAILPOP_LANGUAGE=es-ES or ar-EG) it runs on the phone only
# and writes <screen>-phone-<language>.png (es, ar), for translators to look at.
# Usage: [PAILPOP_LANGUAGE=TAG] tools/make-screenshots.sh [BUILD_DIR]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/default}
game="$build/app/pailpop"
server="$build/services/pailpop-server"
for bin in "$game" "$server"; do
  [[ -x $bin ]] || { echo "missing $bin: build first (cmake --build --preset default)" >&2; exit 1; }
done
out="$root/docs/screenshots"
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$root/resources/settings.json" "$work" "$port" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
base = f"http://127.0.0.1:{sys.argv[3]}/"
settings.update(BASE_URL=base, PHOTO_BASE_URL=base, SITE_URL=base, PROBE_HOST="127.0.0.1",
                PROBE_PORT=int(sys.argv[3]))
json.dump(settings, open(f"{sys.argv[2]}/settings.json", "w"), indent=2)
open(f"{sys.argv[2]}/api-key", "w").write(settings["API_KEY"] + "\n")
PY
chmod 600 "$work/api-key"
mkdir -p "$work/server"
# The demo prizes, with their pictures, for the store.
"$server" admin --data "$work/server" seed-demo >/dev/null
"$server" serve --listen "127.0.0.1:$port" --data "$work/server" --api-key-file "$work/api-key" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  curl -fsS "http://127.0.0.1:$port/frothify/conntest.asp" >/dev/null 2>&1 && break
  sleep 0.1
done

# A landscape for the camera to hand back.
convert -size 1000x750 gradient:'#87ceeb'-'#f5e6a8' -fill '#5a9a3a' -draw "rectangle 0,520 1000,750" \
  -fill '#ffd24a' -draw "circle 780,180 860,180" -fill '#ffffff' -draw "ellipse 250,160 110,45 0,360" \
  -draw "ellipse 330,140 90,40 0,360" -fill '#6b4a2b' -draw "rectangle 430,360 470,540" \
  -fill '#3f7f2f' -draw "circle 450,330 450,230" "$work/landscape.jpg"

language=${PAILPOP_LANGUAGE:-en-US}
devices="phone android-fhd ipad"
[[ $language == en* ]] || devices="phone"
for device in $devices; do
  docs="$work/docs-$device"
  mkdir -p "$docs"
  python3 - "$game" "$device" "$docs" "$work/settings.json" "$out" "$work/landscape.jpg" \
    "$language" "$root/resources" <<'PY'
import json, os, subprocess, sys, urllib.parse, urllib.request

game, device, docs, settings, out, landscape, language, resources = sys.argv[1:9]
lang = language.split("-")[0].lower()
suffix = "" if lang == "en" else f"-{lang}"
table = json.load(open(f"{resources}/{lang}.txt")) if lang != "en" else {}

def tr(key):
    # What the game shows for a key in the run's language (English as the fallback).
    text = table.get(key, json.load(open(f"{resources}/en.txt")).get(key, key))
    return text["other"] if isinstance(text, dict) else text
# One animal already milked this morning, so the level select shows a lock mark.
os.makedirs(f"{docs}/documents", exist_ok=True)
json.dump({"milked": {"cow2": {"block": 1, "day": "05", "date": "2026-05-05"}}},
          open(f"{docs}/documents/SETTINGS.box.json", "w"))
p = subprocess.Popen([game, "--headless", "--automation", "--device", device, "--on-device",
                      "--documents", docs, "--settings", settings, "--seed", "3",
                      "--language", language],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

def cmd(op, **fields):
    p.stdin.write(json.dumps({"op": op, **fields}) + "\n")
    p.stdin.flush()
    answer = json.loads(p.stdout.readline())
    if not answer.get("ok"):
        raise SystemExit(f"{device}: {op} failed: {answer.get('error')}")
    return answer

def advance(ms):
    cmd("advance", ms=ms)

def scene():
    return cmd("scene")["scene"]

def tap_image(path):
    # Front-most first: the object a finger would land on.
    matches = cmd("find", image=path)["matches"]
    if not matches:
        raise SystemExit(f"{device}: nothing shows {path}")
    x, y, w, h = matches[0]["bounds"]
    cmd("tap", x=x + w / 2, y=y + h / 2)

def tap_text(text):
    matches = cmd("find", text=text)["matches"]
    if not matches:
        raise SystemExit(f"{device}: no text {text!r} on screen")
    x, y, w, h = matches[0]["bounds"]
    cmd("tap", x=x + w / 2, y=y + h / 2)

def register_player():
    # Signs the player up with the game server directly, so the store opens the entries overlay.
    config = json.load(open(settings))
    pid = json.load(open(f"{docs}/documents/SETTINGS.box.json"))["playerid"]
    form = urllib.parse.urlencode({
        "k": config["API_KEY"], "pid": pid, "plat": 1, "did": "iphone os 12.4", "cmd": "register",
        "first": "Ada", "last": "Lee", "email": "ada@example.com", "phone": "555 0100",
        "birth": "2/7/1990", "country": "US"})
    urllib.request.urlopen(config["BASE_URL"] + "pailpop-api/", form.encode(), timeout=10).read()

def shot(name):
    cmd("screenshot", path=f"{out}/{name}-{device}{suffix}.png")

# No video yet, so the loading bar is caught half way; then one arrives and the menu follows.
cmd("ads.fill", on=False)
advance(1500)
shot("loading")
cmd("ads.fill", on=True)
for _ in range(120):
    if scene() == "MainMenuScene":
        break
    advance(100)
advance(600)
shot("help")
tap_image("graphics/Sure_cancel.png")
advance(1200)
shot("signup")
tap_image("graphics/cancelButton.png")
advance(800)
shot("menu")
# The morning of the seeded lock (set only now: a jump of the wall clock ends the loading wait).
cmd("clock", local="2026-05-05T10:00:00")
tap_image("graphics/milk-barn.png")
advance(1500)
shot("levelselect")
# A world's purchase panel over the whole screen: the top Buy button, the others are off screen.
buys = cmd("find", image="graphics/marketStuff/buyButton.png")["matches"]
x, y, w, h = min(buys, key=lambda m: m["bounds"][1])["bounds"]
cmd("tap", x=x + w / 2, y=y + h / 2)
advance(400)
shot("levelselect-buy")
tap_image("graphics/Sure_no.png")
advance(400)
# A round of the first cow milked dry, for the coin prompt; declining goes back to the list.
tap_image("animals/cows/cow1/cow1Button.png")
advance(1500)
for pull in range(80):
    if cmd("find", image="graphics/headPrompt.png")["matches"]:
        break
    teats = cmd("find", image="animals/cows/cow1/teat1.png")["matches"] or \
        cmd("find", image="animals/cows/cow1/teat2.png")["matches"]
    if not teats:
        advance(200)
        continue
    tx, ty, tw, th = teats[0]["bounds"]
    cmd("drag", **{"from": [tx + tw / 2, ty + 0.2 * th], "to": [tx + tw / 2, ty + 2.5 * th]},
        ms=100)
    advance(150)
advance(1500)
shot("coinprompt")
tap_text(tr("No thanks"))
advance(1500)
tap_image("Buttons/ArrowButton.png")
advance(1200)
for _ in range(100):
    if cmd("ads.state")["loaded"]:
        break
    advance(100)
tap_image("graphics/videos.png")
advance(1200)
shot("earncoins")
tap_image("graphics/playVideos.png")
advance(500)
cmd("ads.close")
advance(800)
shot("earncoins-reward")
# The store, and its entries overlay for a registered player with the most entries chosen.
tap_image("Buttons/ArrowButton.png")
advance(1200)
register_player()
tap_image("graphics/store.png")
for _ in range(50):
    if cmd("find", image="graphics/marketStuff/marketTableBG.png")["matches"]:
        break
    advance(100)
advance(600)
shot("store")
tap_image("graphics/marketStuff/marketTableBG.png")
advance(800)
tap_text(tr("max_entries"))
advance(300)
shot("entries")
tap_text(tr("cancel"))
advance(800)
tap_image("Buttons/ArrowButton.png")
advance(1200)
# The photo feature: home, the camera with a photo taken, the chooser's purchase panel.
tap_image("graphics/frothify.png")
advance(1500)
shot("photo-home")

def tap_photo(stem):
    # Its sharp "@2" picture on a large screen.
    for suffix in ("", "@2"):
        if cmd("find", image=f"{stem}{suffix}.png")["matches"]:
            return tap_image(f"{stem}{suffix}.png")
    raise SystemExit(f"{device}: nothing shows {stem}")

matches = cmd("find", text=tr("Take Picture"))["matches"]
x, y, w, h = matches[0]["bounds"]
cmd("tap", x=x + w / 2, y=y + h / 2)
advance(600)
tap_photo("frothify/graphics/btntake")
advance(100)
cmd("camera", file=landscape)
advance(300)
shot("photo-camera")
tap_photo("frothify/graphics/btnphotonext")
advance(800)
# Frame 2 is locked on a first run.
cmd("drag", **{"from": [260, 240], "to": [120, 240], "ms": 150})
advance(800)
cmd("tap", x=160, y=240)
advance(300)
shot("photo-chooser")
# Back to the owned first frame and on to the placement: two fingers turn the photo and spread
# it larger, then lift.
cmd("drag", **{"from": [120, 240], "to": [260, 240], "ms": 150})
advance(800)
cmd("tap", x=160, y=240)
advance(600)
x, y, w, h = cmd("find", image="frothify/graphics/frames_milk/F001@2.png")["matches"][0]["bounds"]
cx, cy = x + w / 2, y + h / 2
import math
for i in range(0, 21):
    a, r = math.radians(1.5 * i), 40 + 1.5 * i
    for finger, sign in ((1, -1), (2, 1)):
        cmd("touch", phase="began" if i == 0 else "moved", id=finger,
            x=cx + sign * r * math.cos(a), y=cy + 10 + sign * r * math.sin(a))
    advance(17)
for finger in (1, 2):
    cmd("touch", phase="ended", id=finger, x=cx, y=cy)
advance(300)
shot("photo-place")
matches = cmd("find", text=tr("Finish"))["matches"]
x, y, w, h = matches[0]["bounds"]
cmd("tap", x=x + w / 2, y=y + h / 2)
advance(800)
matches = cmd("find", text=tr("Save and Share"))["matches"]
x, y, w, h = matches[0]["bounds"]
cmd("tap", x=x + w / 2, y=y + h / 2)
for _ in range(200):
    if cmd("share")["share"]:
        break
    advance(50)
else:
    raise SystemExit(f"{device}: the upload never offered the share sheet")
cmd("share.finish", action="opened")
advance(100)
shot("photo-final")
cmd("quit")
p.wait(timeout=30)
PY
  # A round on its own (a fresh install): the pause menu, the coin prompt at its end, and the
  # photo picker with the sample pictures the simulator puts in place.
  docs="$work/round-$device"
  mkdir -p "$docs"
  python3 - "$game" "$device" "$docs" "$work/settings.json" "$out" <<'PY'
import json, os, subprocess, sys

game, device, docs, settings, out = sys.argv[1:6]
os.makedirs(f"{docs}/documents", exist_ok=True)
json.dump({"init": False}, open(f"{docs}/documents/SETTINGS.box.json", "w"))
p = subprocess.Popen([game, "--headless", "--automation", "--device", device, "--simulator",
                      "--documents", docs, "--settings", settings, "--seed", "3"],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

def cmd(op, **fields):
    p.stdin.write(json.dumps({"op": op, **fields}) + "\n")
    p.stdin.flush()
    answer = json.loads(p.stdout.readline())
    if not answer.get("ok"):
        raise SystemExit(f"{device}: {op} failed: {answer.get('error')}")
    return answer

def bounds(**what):
    matches = cmd("find", **what)["matches"]
    if not matches:
        raise SystemExit(f"{device}: nothing shows {what}")
    return matches[0]["bounds"]

def tap(**what):
    x, y, w, h = bounds(**what)
    cmd("tap", x=x + w / 2, y=y + h / 2)

for _ in range(120):
    if cmd("scene")["scene"] == "MainMenuScene":
        break
    cmd("advance", ms=100)
cmd("advance", ms=800)
tap(image="graphics/milk-barn.png")
cmd("advance", ms=1200)
tap(image="animals/cows/cow1/cow1Button.png")
cmd("advance", ms=1500)
tap(image="graphics/pause.png")
cmd("advance", ms=300)
cmd("screenshot", path=f"{out}/pause-{device}.png")
tap(image="graphics/btnBack.png")
cmd("advance", ms=300)
for i in range(200):
    if cmd("find", text="No thanks")["matches"]:
        break
    x, y, w, h = bounds(image=f"animals/cows/cow1/teat{i % 4 + 1}.png")
    cmd("drag", id=1, **{"from": [x + w / 2, y + 0.2 * h], "to": [x + w / 2, y + 0.9 * h]}, ms=60)
    cmd("advance", ms=60)
cmd("advance", ms=1500)
cmd("screenshot", path=f"{out}/prompt-{device}.png")
tap(text="No thanks")
cmd("advance", ms=1500)
tap(image="Buttons/ArrowButton.png")
cmd("advance", ms=1200)
tap(image="graphics/frothify.png")
cmd("advance", ms=1500)
tap(text="Choose Photo")
cmd("advance", ms=300)
cmd("screenshot", path=f"{out}/photo-picker-{device}.png")
cmd("quit")
p.wait(timeout=30)
PY
done
ls "$out"
