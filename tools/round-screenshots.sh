#!/usr/bin/env bash
# Screenshots of the milking round for a cow, a goat, the gorilla and the mouth (caught
# mid-squirt), taken by playing the real game headless under the test driver: main menu, level
# select, the animal's button. Every world is opened beforehand in a throw-away documents folder.
#
#   tools/round-screenshots.sh [BUILD_DIR] [OUT_DIR] [DEVICE]
#
# BUILD_DIR defaults to build-round, OUT_DIR to docs/screenshots, DEVICE to iphone5.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-round}"
out="${2:-$here/docs/screenshots}"
device="${3:-iphone5}"
bin="$build/app/pailpop"
[ -x "$bin" ] || { echo "no game binary at $bin; build it first" >&2; exit 1; }
mkdir -p "$out"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

python3 - "$bin" "$out" "$device" <<'EOF'
import json, os, shutil, subprocess, sys, tempfile

bin_, out, device = sys.argv[1:4]
ANIMALS = [("cows", "cow1"), ("goats", "goat1"), ("africa", "gorilla"), ("human", "mouth")]


class Game:
    def __init__(self, docs):
        self.p = subprocess.Popen(
            [bin_, "--headless", "--automation", "--simulator", "--seed", "1",
             "--device", device, "--documents", docs],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def __call__(self, op, **fields):
        self.p.stdin.write(json.dumps(dict(op=op, **fields)) + "\n")
        self.p.stdin.flush()
        answer = json.loads(self.p.stdout.readline())
        if not answer.get("ok"):
            raise SystemExit(f"{op} {fields}: {answer.get('error')}")
        return answer

    def centre(self, image):
        matches = self("find", image=image)["matches"]
        if not matches:
            raise SystemExit(f"nothing shows {image}")
        x, y, w, h = matches[0]["bounds"]
        return x + w / 2, y + h / 2, (x, y, w, h)

    def wait_for(self, scene, ms=15000):
        for _ in range(ms // 250):
            if self("scene")["scene"] == scene:
                return
            self("advance", ms=250)
        raise SystemExit(f"never reached {scene}")

    def close(self):
        self("quit")
        self.p.wait(timeout=30)


for world, animal in ANIMALS:
    root = tempfile.mkdtemp(prefix="pailpop-shots-")
    docs = os.path.join(root, "documents")
    os.makedirs(docs)
    # Every world open and the first-launch help already seen.
    worlds = {w: {"id": w, "unlocked": True, "index": i + 1, "price": 0, "stars": 0, "canMilk": True}
              for i, w in enumerate(["cows", "goats", "pigs", "africa", "dogs", "human"])}
    with open(os.path.join(docs, "WORLDS.json"), "w") as f:
        json.dump(worlds, f)
    with open(os.path.join(docs, "SETTINGS.box.json"), "w") as f:
        json.dump({"SOUND_ON": True, "MUSIC_ON": True, "init": False}, f)
    g = Game(root)
    try:
        g.wait_for("MainMenuScene")
        g("advance", ms=1500)
        x, y, _ = g.centre("graphics/milk-barn.png")
        g("tap", x=x, y=y)
        g.wait_for("LevelSelectScene")
        g("advance", ms=800)
        button = f"animals/{world}/{animal}/{animal}Button.png"
        x, y, _ = g.centre(button)
        if y > 400:  # below the fold: scroll the list up slowly, without a flick
            g("drag", id=2, **{"from": [160, 420], "to": [160, 420 - (y - 260)]}, ms=1500)
            g("advance", ms=1500)
            x, y, _ = g.centre(button)
        g("tap", x=x, y=y)
        g.wait_for("GameScene")
        g("advance", ms=1500)
        if animal == "cow1":
            # Four squirts in: the milk column has sunk a little and the badge counts them.
            for n in (1, 2, 3, 4):
                _, _, (tx, ty, tw, th) = g.centre(f"animals/{world}/{animal}/teat{n}.png")
                g("drag", id=1, **{"from": [tx + tw / 2, ty + 0.2 * th], "to": [tx + tw / 2, ty + 0.9 * th]}, ms=100)
                g("advance", ms=300)
        if animal == "mouth":
            _, _, (tx, ty, tw, th) = g.centre(f"animals/{world}/{animal}/teat1.png")
            g("touch", phase="began", id=1, x=tx + tw / 2, y=ty + 0.2 * th)
            g("touch", phase="moved", id=1, x=tx + tw / 2, y=ty + 0.9 * th)
        path = os.path.join(out, f"round-{animal}.png")
        g("screenshot", path=path)
        print(path)
        g.close()
    finally:
        if g.p.poll() is None:
            g.p.kill()
        shutil.rmtree(root, ignore_errors=True)
EOF
