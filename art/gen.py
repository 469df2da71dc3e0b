#!/usr/bin/env python3
"""Builds every picture under resources/ from the drawing code in art/.

Each picture is written as SVG and rasterised with rsvg-convert at its content size ("name.png")
and at twice that ("name@2x.png"); JPEG names are converted with ImageMagick so they are real
JPEG files. The photo feature's "@2" names are drawn at twice their content size as well.

usage: gen.py [--only SUBSTRING] [--svg-dir DIR]"""
import argparse
import concurrent.futures as cf
import json
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))

import animals  # noqa: E402
import ui  # noqa: E402

RES = ROOT / "resources"
CATALOGUE = ROOT / "app" / "game" / "animals.json"


def load_catalogue():
    with open(CATALOGUE) as f:
        return json.load(f)


def animal_jobs(cat):
    jobs = []
    seen = set()
    for a in cat:
        H = animals.art_height(a)
        folder = f"animals/{a['world']}/{a['id']}/"
        if a["id"] in seen:
            continue
        seen.add(a["id"])
        jobs.append((a["animalBG"], animals.picture(a), 320, H))
        jobs.append((a["animalMB"], animals.inside_udder(a), 320, H))
        jobs.append((a["milkTicker"], animals.ticker(a), 320, H))
        jobs.append((a["animalMilk"], animals.milk(a), max(8, a["milkWidth"]), 5))
        for n, t in enumerate(a["teats"]):
            jobs.append((f"{folder}teat{n + 1}.png", animals.teat(a, n), t["w"], t["h"]))
        jobs.append((f"{folder}{a['id']}Button.png", animals.button(a, False), 75, 75))
        jobs.append((f"{folder}{a['id']}ButtonPressed.png", animals.button(a, True), 75, 75))
    return jobs


def rasterise(job, svg_dir):
    name, svg_text, w, h = job
    out = RES / name
    out.parent.mkdir(parents=True, exist_ok=True)
    src = svg_dir / (name.replace("/", "__") + ".svg")
    src.write_text(svg_text)
    stem, ext = os.path.splitext(name)
    # "@2" names are already the high-resolution art; others get an "@2x" twin.
    hd = stem.endswith("@2")
    # the simulator's sample photos are ordinary photo files: one size, no twin
    sample = name.startswith("sample-pictures/")
    variants = [(name, 2 if hd or sample else 1)] + ([] if hd or sample else [(stem + "@2x" + ext, 2)])
    for vname, k in variants:
        target = RES / vname
        pw, ph = max(1, round(w * k)), max(1, round(h * k))
        if ext == ".jpg":
            tmp = svg_dir / (vname.replace("/", "__") + ".png")
            subprocess.run(["rsvg-convert", "-w", str(pw), "-h", str(ph), "-b", "white", "-o", str(tmp), str(src)], check=True)
            subprocess.run(["convert", str(tmp), "-strip", "-quality", "86", "-sampling-factor", "4:2:0", f"JPEG:{target}"], check=True)
        else:
            subprocess.run(["rsvg-convert", "-w", str(pw), "-h", str(ph), "-o", str(target), str(src)], check=True)
            # palette PNGs keep flat cartoon art small; alpha survives
            subprocess.run(["convert", str(target), "-strip", "-define", "png:compression-level=9", f"PNG32:{target}"], check=True)
    return name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="")
    ap.add_argument("--svg-dir", default="")
    args = ap.parse_args()
    cat = load_catalogue()
    jobs = animal_jobs(cat) + ui.jobs(cat)
    if args.only:
        jobs = [j for j in jobs if args.only in j[0]]
    names = [j[0] for j in jobs]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        sys.exit(f"pictures made twice: {sorted(dup)}")
    svg_dir = pathlib.Path(args.svg_dir) if args.svg_dir else pathlib.Path(tempfile.mkdtemp(prefix="pailpop-art-"))
    svg_dir.mkdir(parents=True, exist_ok=True)
    with cf.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as ex:
        for n in ex.map(lambda j: rasterise(j, svg_dir), jobs):
            pass
    print(f"{len(jobs)} pictures built")


if __name__ == "__main__":
    main()
