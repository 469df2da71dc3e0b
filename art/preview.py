#!/usr/bin/env python3
"""Lays out animals the way the round stacks them (udder inside, milk column at a given fill,
gauge, picture, teats, bucket) and writes one contact sheet PNG, to check art and numbers.

usage: preview.py OUT.png [fill 0..1] [id ...]"""
import json
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
RES = ROOT / "resources"


def layout(a, fill, ox, oy):
    H = a.get("height", 480)
    top = a.get("startY", 0)
    href = lambda p: f'xlink:href="{p}"'
    s = f'<g transform="translate({ox},{oy})"><svg width="320" height="480" overflow="hidden">'
    if (RES / "graphics/gamebg.png").exists():
        s += f'<image x="0" y="0" width="320" height="480" preserveAspectRatio="none" {href("graphics/gamebg.png")}/>'
    s += f'<image x="0" y="0" width="320" height="{H}" preserveAspectRatio="none" {href(a["animalMB"])}/>'
    lvl = a["milkLvL"] * fill
    mx = a["milkX"] - a["milkWidth"]
    s += (f'<image x="{mx}" y="{a["milkY"] + lvl}" width="{a["milkWidth"]}" height="{5 - lvl}" '
          f'preserveAspectRatio="none" {href(a["animalMilk"])}/>')
    s += f'<image x="0" y="0" width="320" height="{H}" preserveAspectRatio="none" {href(a["milkTicker"])}/>'
    s += f'<image x="0" y="{top}" width="320" height="{H}" preserveAspectRatio="none" {href(a["animalBG"])}/>'
    for n in ("graphics/bucketBack.png", "graphics/milk.png"):
        if (RES / n).exists():
            y = 480 - 30 - 50 if "Back" in n else 480 + 25 - 50 - 20
            s += f'<image x="0" y="{y}" width="320" height="100" preserveAspectRatio="none" {href(n)}/>'
    for i, t in enumerate(a["teats"]):
        p = f'animals/{a["world"]}/{a["id"]}/teat{i + 1}.png'
        s += f'<image x="{t["x"] - t["w"] / 2}" y="{t["y"]}" width="{t["w"]}" height="{t["h"]}" preserveAspectRatio="none" {href(p)}/>'
    if (RES / "graphics/bucketFront.png").exists():
        s += f'<image x="0" y="400" width="320" height="100" preserveAspectRatio="none" {href("graphics/bucketFront.png")}/>'
    s += f'<text x="6" y="474" font-family="DejaVu Sans" font-size="14" font-weight="bold" fill="#000">{a["id"]}</text>'
    return s + "</svg></g>"


def main():
    out = sys.argv[1]
    fill = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    ids = sys.argv[3:]
    cat = json.load(open(ROOT / "app/game/animals.json"))
    cat = [a for a in cat if not ids or a["id"] in ids]
    cols = min(6, len(cat))
    rows = (len(cat) + cols - 1) // cols
    W, H = cols * 330, rows * 490
    body = "".join(layout(a, fill, (i % cols) * 330, (i // cols) * 490) for i, a in enumerate(cat))
    svgtext = f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="{W}" height="{H}"><rect width="{W}" height="{H}" fill="#333"/>{body}</svg>'
    # rsvg only reads pictures beside or below the SVG file itself
    tmp = RES / ".preview.svg"
    tmp.write_text(svgtext)
    try:
        subprocess.run(["rsvg-convert", "-o", out, str(tmp)], check=True)
    finally:
        tmp.unlink()


if __name__ == "__main__":
    main()
