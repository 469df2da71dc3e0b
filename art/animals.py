"""The animal catalogue's art, drawn from the catalogue numbers themselves.

Every record of app/game/animals.json gives where the milk column stands (milkX, milkY,
milkWidth, milkLvL) and where each teat hangs; the picture leaves its udder window open
exactly over that column, and the udder's lower edge runs through the teats' tops, so the
art cannot drift from the numbers."""
import math
import zlib
import random

from scenery import scene
from style import *  # noqa: F401,F403

BASE_W = 320
UDDER_KINDS = {"cow", "goat", "buffalo"}


def art_height(a):
    return a.get("height", 480)


def narrow(a):
    return a["milkWidth"] < 40


def window_rect(a):
    """The open window in base units: inside the milk column's span, from just below the
    full level (so a slightly wider screen still starts full) to the column's foot."""
    x0 = max(a["milkX"] - a["milkWidth"], 0)
    x1 = min(a["milkX"], BASE_W)
    if narrow(a):
        x0, x1 = x0 + 1.5, x1 - 1.5
    else:
        m = min(12, (x1 - x0) / 6)
        x0, x1 = x0 + m, x1 - m
    y0 = a["milkY"] + 0.9 * a["milkLvL"]
    y1 = a["milkY"] + 5
    return x0, y0, x1, y1


def window_shape(a, fill):
    x0, y0, x1, y1 = window_rect(a)
    r = (x1 - x0) / 2 if narrow(a) else min(22, (x1 - x0) / 3, (y1 - y0) / 3)
    return rect(x0, y0, x1 - x0, y1 - y0, fill, r)


def teat_bounds(a):
    xs = [t["x"] - t["w"] / 2 for t in a["teats"]] + [t["x"] + t["w"] / 2 for t in a["teats"]]
    return min(xs), max(xs)


def bottom_curve(a, left, right, drop=10):
    """Points of the udder's lower edge from right to left, passing just below each teat top."""
    pts = sorted(((t["x"], t["y"] + drop) for t in a["teats"]), key=lambda p: p[0])
    if not narrow(a):
        x0, y0, x1, y1 = window_rect(a)
        floor = y1 + 14
        pts = [(x, max(y, floor) if x0 - 20 <= x <= x1 + 20 else y) for x, y in pts]
        if pts[0][0] > x0:
            pts.insert(0, (x0, floor))
        if pts[-1][0] < x1:
            pts.append((x1, floor))
    first, last = pts[0], pts[-1]
    pts = [(left, first[1] - 40)] + pts + [(right, last[1] - 40)]
    return pts


def glass_rim(a, d):
    """The window's frame and a faint reflection, drawn over the open hole."""
    x0, y0, x1, y1 = window_rect(a)
    w, h = x1 - x0, y1 - y0
    if narrow(a):
        s = rect(x0 - 5, y0 - 9, w + 10, h + 18, "none", (w + 10) / 2, "#ffffff", 3, 'opacity="0.9"')
        s += rect(x0 - 6.5, y0 - 10.5, w + 13, h + 21, "none", (w + 13) / 2, "#6a7b8c", 2)
        s += circle((x0 + x1) / 2, y1 + 14, 11, MILK, "#6a7b8c", 2)
        s += circle((x0 + x1) / 2 - 3, y1 + 11, 3, "#ffffff")
        return s
    r = min(22, w / 3, h / 3)
    s = rect(x0, y0, w, h, "none", r, "#ffffff", 5, 'opacity="0.85"')
    s += rect(x0 - 3, y0 - 3, w + 6, h + 6, "none", r + 3, "#5b6d7e", 2.5)
    s += path(f"M{x0 + 10},{y0 + h * 0.75} L{x0 + 10},{y0 + 14} Q{x0 + 10},{y0 + 8} {x0 + 18},{y0 + 8} L{x0 + w * 0.35},{y0 + 8}",
              "none", "#ffffff", 4, 'opacity="0.45"')
    return s


def tail(kind, art, x, y, H):
    c = art["body"]
    o = outline(c)
    if kind == "pig":
        return path(f"M{x},{y} c18,-6 22,14 8,16 c-12,2 -10,-16 6,-16 c14,0 16,18 4,22", "none", shade(c, -0.15), 4)
    tuft = art.get("patch", c) if kind in ("cow", "lion", "buffalo", "elephant") else c
    ln = H * 0.35
    s = path(f"M{x},{y} C{x + 10},{y + ln * 0.3} {x - 8},{y + ln * 0.7} {x + 4},{y + ln}", "none", o, 5)
    s += path(f"M{x},{y} C{x + 10},{y + ln * 0.3} {x - 8},{y + ln * 0.7} {x + 4},{y + ln}", "none", c, 3)
    s += path(smooth_path([(x + 4, y + ln - 6), (x - 6, y + ln + 14), (x + 4, y + ln + 26), (x + 14, y + ln + 14)], True), tuft, outline(tuft), 1.5)
    return s


def leg(x, top, bottom, width, art, kind, d):
    c = art["body"]
    s = rect(x - width / 2, top, width, bottom - top, c, width * 0.45, outline(c), 2.5)
    # a shaded inner side gives the leg some roundness
    s += rect(x - width / 2 + width * 0.62, top + 10, width * 0.25, bottom - top - 30, shade(c, -0.12), width * 0.12)
    hoof = {"cow": "#4a3b35", "goat": "#5c4a3d", "pig": "#b36b7a", "buffalo": "#2b201c", "elephant": shade(c, -0.2)}.get(kind)
    if hoof:
        s += rect(x - width / 2 - 1, bottom - 18, width + 2, 20, hoof, 6, outline(hoof), 2)
    else:
        s += ellipse(x, bottom - 6, width * 0.6, 9, shade(c, -0.08), outline(c), 2)
    return s


def spots(art, rnd, area, n, d):
    x0, y0, x1, y1 = area
    s = ""
    for _ in range(n):
        s += path(blob(rnd.uniform(x0, x1), rnd.uniform(y0, y1), rnd.uniform(18, 34), rnd), art["patch"])
    return s


FURRY = {"goat", "lion", "gorilla", "buffalo"}


def fur_marks(c, rnd, area, n, kind=""):
    if kind not in FURRY and not kind.startswith("dog"):
        return ""  # smooth-skinned animals stay clean
    x0, y0, x1, y1 = area
    s = ""
    dark = shade(c, -0.2)
    for _ in range(n):
        x, y = rnd.uniform(x0, x1), rnd.uniform(y0, y1)
        s += path(f"M{x:.1f},{y:.1f} q3,6 0,10 M{x + 5:.1f},{y + 2:.1f} q3,6 0,10", "none", dark, 1.4, 'opacity="0.55"')
    return s


def animal_body(a, d, H):
    """Legs, tail, belly and (for udder animals) the udder, with the window hole punched later."""
    kind, art = a["animal"], a["art"]
    rnd = random.Random(a["id"])
    c = art["body"]
    left, right = teat_bounds(a)
    x0, y0, x1, y1 = window_rect(a)
    left, right = min(left, x0) - 16, max(right, x1) + 16
    top_teat = min(t["y"] for t in a["teats"])
    s = ""
    ground = H - 12
    # hind legs stand behind the belly at both edges
    lw = 46 if kind in ("elephant", "buffalo", "gorilla") else 36
    s += leg(18, 40, ground, lw, art, kind, d) + leg(BASE_W - 18, 40, ground, lw, art, kind, d)
    s += tail(kind, art, BASE_W - 48, 30, H)
    if kind in UDDER_KINDS:
        belly_bottom = max(8.0, min(y0, top_teat) - 26)
        s += path(smooth_path([(-30, -10), (-30, belly_bottom), (BASE_W * 0.5, belly_bottom + 24), (BASE_W + 30, belly_bottom),
                               (BASE_W + 30, -10)]) + "Z", c, outline(c), 3)
        s += f'<g clip-path="{d.clip(rect(-30, -10, BASE_W + 60, belly_bottom + 24, "#000"))}">'
        if kind == "cow" and art["patch"] != art["body"]:
            s += spots(art, rnd, (0, -10, BASE_W, belly_bottom + 10), 5, d)
        s += fur_marks(c, rnd, (10, 0, BASE_W - 10, belly_bottom), 6, kind) + "</g>"
        ut = min(y0 - 14, top_teat - 40, belly_bottom + 6)
        L, R = max(left, -10), min(right, BASE_W + 10)
        pts = bottom_curve(a, L, R)
        udder = art["udder"]
        outline_pts = [(L + 30, ut), (L, (ut + pts[1][1]) / 2)] + pts[1:-1] + [(R, (ut + pts[-2][1]) / 2), (R - 30, ut)]
        dpath = smooth_path(outline_pts) + "Z"
        g = d.rgrad([(0, shade(udder, 0.35)), (0.7, udder), (1, shade(udder, -0.1))], cx=0.45, cy=0.3, r=0.75)
        s += path(dpath, g, outline(udder), 3)
        s += path(f"M{left + 30},{ut + 16} q{(right - left) * 0.2},-10 {(right - left) * 0.4},0", "none", "#ffffff", 5, 'opacity="0.35"')
    else:
        pts = bottom_curve(a, -30, BASE_W + 30)
        dpath = "M-30,-10 L" + f"{pts[0][0]},{pts[0][1]} " + smooth_path(pts)[smooth_path(pts).index("C"):] + f" L{BASE_W + 30},-10 Z"
        belly = art.get("udder", c) if kind in ("pig", "dog", "lion", "elephant") else c
        g = d.vgrad([(0, c), (0.55, c), (1, shade(belly, 0.15))])
        s += path(dpath, g, outline(c), 3)
        clipid = d.clip(path(dpath, "#000"))
        s += f'<g clip-path="{clipid}">'
        if kind == "dog" and art["patch"] != art["body"]:
            s += spots(art, rnd, (0, -10, BASE_W, top_teat - 30), 4, d)
        if kind == "pig" and a["id"] == "pig2":
            s += spots(art, rnd, (0, -10, BASE_W, top_teat - 30), 4, d)
        if kind == "gorilla":
            s += ellipse(BASE_W / 2, (y0 + y1) / 2, 120, 110, art["patch"])
        if kind == "lion":
            s += path(smooth_path([(-30, -10), (BASE_W / 2, 40), (BASE_W + 30, -10)]) + "Z", art["patch"])
        s += fur_marks(c, rnd, (10, 0, BASE_W - 10, top_teat - 20), 8, kind) + "</g>"
        # a soft belly line over the teat row
        s += path(smooth_path([(p[0], p[1] - 18) for p in pts[1:-1]]), "none", shade(c, -0.1), 2, 'opacity="0.5"')
    return s


# ----- the human world -----

def human_picture(a, d, H):
    id_, art = a["id"], a["art"]
    skin = art["body"]
    o = outline(skin)
    s = ""
    x0, y0, x1, y1 = window_rect(a)
    if id_ == "hand":
        sleeve = "#4aa3df"
        s += rect(20, -20, 230, 110, sleeve, 20, outline(sleeve), 3)
        for k in range(4):
            s += f'<line x1="{40 + k * 55}" y1="-10" x2="{40 + k * 55}" y2="80" stroke="{shade(sleeve, -0.15)}" stroke-width="3"/>'
        pts = [(20, 70), (250, 70), (250, 160), (230, 212), (160, 206), (120, 202), (70, 222), (20, 222)]
        s += path(smooth_path([(24, 70), (246, 70), (252, 150), (228, 210), (143, 206), (94, 202), (47, 220), (18, 180)], True), skin, o, 3)
        # the thumb rests on the side, out of the way of the fingers
        s += path(smooth_path([(236, 120), (280, 150), (292, 190), (270, 200), (236, 170)], True), skin, o, 3)
        s += path("M80,120 q30,14 80,4 M100,150 q40,12 90,0", "none", shade(skin, -0.15), 2.5)
    elif id_ == "nose":
        s += ellipse(160, 150, 190, 230, skin, o, 3)
        for ex in (95, 225):
            s += ellipse(ex, 40, 34, 24, "#ffffff", o, 2.5) + circle(ex + 4, 44, 13, "#5a3d2b") + circle(ex + 8, 40, 4, "#ffffff")
            s += path(f"M{ex - 36},{4} q36,-20 72,0", "none", "#6b4a2b", 6)
        s += path("M110,330 q50,40 100,0", "none", "#b5454f", 8)
        s += ellipse(60, 200, 22, 12, "#f28b82", extra='opacity="0.45"') + ellipse(260, 200, 22, 12, "#f28b82", extra='opacity="0.45"')
    elif id_ == "eyes":
        s += ellipse(160, 170, 190, 250, skin, o, 3)
        s += path("M-20,40 Q160,-60 340,40 L340,-20 L-20,-20 Z", "#6b4a2b", outline("#6b4a2b"), 3)
        for t in a["teats"]:
            ex = t["x"]
            s += ellipse(ex, t["y"] - 12, 44, 30, "#ffffff", o, 3) + circle(ex, t["y"] - 12, 17, "#4a8fd0", "#2e5f8f", 2)
            s += circle(ex, t["y"] - 12, 8, "#1f2a33") + circle(ex + 6, t["y"] - 18, 4, "#ffffff")
            s += path(f"M{ex - 44},{t['y'] - 50} q44,-22 88,0", "none", "#6b4a2b", 6)
        s += path("M160,200 q-14,50 6,60 q14,2 18,-8", "none", o, 3)
        s += path("M110,330 q50,36 100,0", "none", "#b5454f", 7)
    elif id_ == "mouth":
        s += ellipse(160, 150, 200, 250, skin, o, 3)
        s += ellipse(80, 30, 30, 20, "#ffffff", o, 2.5) + circle(84, 33, 11, "#5a3d2b")
        s += path("M40,0 q40,-16 80,0", "none", "#6b4a2b", 6)
        t = a["teats"][0]
        mx, my = t["x"], t["y"]
        s += ellipse(mx, my + 4, 78, 34, "#7a2630", "#5a1a22", 3)
        s += path(f"M{mx - 78},{my + 4} q78,-44 156,0 q-78,-18 -156,0 Z", "#d9505f", "#9b2f3b", 2.5)
        s += path(f"M{mx - 78},{my + 4} q78,52 156,0 q-78,20 -156,0 Z", "#e0606f", "#9b2f3b", 2.5)
        s += rect(mx - 30, my - 6, 60, 10, "#ffffff", 3)
    return s


# ----- the pictures -----

def picture(a):
    d = Defs()
    H = art_height(a)
    body = scene(d, a["art"]["scene"], BASE_W, H, seed=zlib.crc32(a["id"].encode()) % 1000)
    if a["world"] == "human":
        body += human_picture(a, d, H)
    else:
        body += animal_body(a, d, H)
    if a["animal"] == "gorilla":
        # seen from the front: its face above the chest window, teats either side
        body += face(d, a, BASE_W / 2, 150, 190)
    elif a["world"] != "human":
        # the animal looks back between its legs to see who is milking it
        hx, hy = (BASE_W - 58, 352) if a["milkX"] - a["milkWidth"] / 2 < BASE_W / 2 else (58, 352)
        body += f'<g transform="rotate({-14 if hx > BASE_W / 2 else 14} {hx} {hy})">' + face(d, a, hx, hy, 58) + "</g>"
    hole = d.mask(rect(-50, -50, BASE_W + 100, H + 100, "#ffffff") + window_shape(a, "#000000"), BASE_W, H)
    s = f'<g mask="{hole}">{body}</g>' + glass_rim(a, d)
    return svg(BASE_W, H, s, str(d))


def inside_udder(a):
    """The udder's inside, seen only through the window: a soft cavity around it."""
    d = Defs()
    H = art_height(a)
    x0, y0, x1, y1 = window_rect(a)
    c = shade(a["art"]["udder"], -0.25)
    g = d.rgrad([(0, shade(c, 0.25)), (1, shade(c, -0.2))], r=0.7)
    m = 16
    s = rect(x0 - m, y0 - m, x1 - x0 + 2 * m, y1 - y0 + 2 * m, g, 10)
    if not narrow(a):
        rnd = random.Random(a["id"] + "mb")
        for _ in range(6):
            s += ellipse(rnd.uniform(x0, x1), rnd.uniform(y0, y1), rnd.uniform(8, 18), rnd.uniform(5, 10), shade(c, 0.15), extra='opacity="0.5"')
    return svg(BASE_W, H, s, str(d))


def ticker(a):
    """A graduated scale at the window's edge: one mark per tenth of the full level."""
    H = art_height(a)
    x0, y0, x1, y1 = window_rect(a)
    top = a["milkY"] + a["milkLvL"]
    bottom = a["milkY"]
    s = ""
    if narrow(a):
        xs = x1 + 3
        for i in range(11):
            y = top + (bottom - top) * i / 10
            if y < y0 - 1:
                continue
            ln = 8 if i % 5 == 0 else 5
            s += f'<line x1="{xs}" y1="{y:.1f}" x2="{xs + ln}" y2="{y:.1f}" stroke="#3d5266" stroke-width="1.6" stroke-linecap="round"/>'
        return svg(BASE_W, H, s)
    xs = x0 + 6
    for i in range(11):
        y = top + (bottom - top) * i / 10
        if y < y0 + 2 or y > y1 - 3:
            continue
        ln = 16 if i % 5 == 0 else 9
        s += f'<line x1="{xs}" y1="{y:.1f}" x2="{xs + ln}" y2="{y:.1f}" stroke="#3d5266" stroke-width="2" stroke-linecap="round" opacity="0.8"/>'
        if i % 5 == 0 and i < 10:
            s += text(xs + ln + 12, y + 4, f"{100 - i * 10}", 10, "#3d5266", extra='opacity="0.8"')
    return svg(BASE_W, H, s)


def milk(a):
    """Stretched upwards into the column; the creamy top edge is the milk's surface."""
    d = Defs()
    w = max(8, a["milkWidth"])
    g = d.vgrad([(0, "#ffffff"), (1, "#f4ecd8")])
    s = rect(0, 0, w, 5, g)
    return svg(w, 5, s, str(d))


def teat(a, n):
    t = a["teats"][n]
    w, h = t["w"], t["h"]
    art = a["art"]
    d = Defs()
    kind, id_ = a["animal"], a["id"]
    c = art["teat"]
    top = art["udder"] if a["world"] != "human" else art["body"]
    if id_ == "mouth":  # a tongue
        g = d.vgrad([(0, "#c9404f"), (0.2, c), (1, shade(c, 0.15))])
        s = path(f"M{w * 0.12},0 L{w * 0.88},0 C{w * 0.98},{h * 0.5} {w},{h * 0.85} {w / 2},{h - 2} "
                 f"C0,{h * 0.85} {w * 0.02},{h * 0.5} {w * 0.12},0 Z", g, "#9b2f3b", 2.5)
        s += path(f"M{w / 2},{h * 0.1} L{w / 2},{h * 0.6}", "none", "#b8384a", 2.5)
        return svg(w, h, s, str(d))
    if id_ == "eyes":  # a droopy tear sack under the eye
        g = d.vgrad([(0, shade(top, -0.05), 0.0), (0.15, "#bfe3fb"), (1, c)])
        s = path(f"M{w * 0.25},0 L{w * 0.75},0 C{w * 0.8},{h * 0.4} {w},{h * 0.7} {w / 2},{h - 2} "
                 f"C0,{h * 0.7} {w * 0.2},{h * 0.4} {w * 0.25},0 Z", g, "#3f84b8", 2)
        s += ellipse(w * 0.38, h * 0.62, w * 0.08, h * 0.12, "#ffffff", extra='opacity="0.7"')
        return svg(w, h, s, str(d))
    if id_ in ("hand", "nose"):
        g = d.vgrad([(0, top), (1, shade(top, -0.06))], x2=1, y2=0)
        tipw = 0.92 if id_ == "hand" else 0.98
        s = path(f"M{w * 0.06},0 L{w * 0.94},0 L{w * tipw - 1},{h - w * 0.45} A{w * 0.45},{w * 0.45} 0 0 1 {w * (1 - tipw) + 1},{h - w * 0.45} Z",
                 g, outline(top), 2.5)
        if id_ == "hand":
            s += rect(w * 0.25, h - w * 0.62, w * 0.5, w * 0.45, "#ffe1e6", w * 0.18, "#d9a3ad", 1.5)
            for k in (0.35, 0.6):
                s += path(f"M{w * 0.3},{h * k} q{w * 0.2},5 {w * 0.4},0", "none", shade(top, -0.2), 1.5)
        else:
            s += ellipse(w * 0.32, h - w * 0.28, w * 0.1, w * 0.07, shade(top, -0.45))
            s += ellipse(w * 0.68, h - w * 0.28, w * 0.1, w * 0.07, shade(top, -0.45))
            s += ellipse(w * 0.35, h * 0.4, w * 0.07, h * 0.18, "#ffffff", extra='opacity="0.35"')
        return svg(w, h, s, str(d))
    # an animal teat: wide where it joins the udder, a rounded tip
    g = d.vgrad([(0, top), (0.25, shade(c, 0.1)), (1, c)])
    r = w * 0.3
    s = path(f"M{w * 0.05},0 L{w * 0.95},0 C{w * 0.8},{h * 0.2} {w * 0.78},{h * 0.45} {w * 0.8},{h - r} "
             f"A{w * 0.3},{r} 0 0 1 {w * 0.2},{h - r} C{w * 0.22},{h * 0.45} {w * 0.2},{h * 0.2} {w * 0.05},0 Z",
             g, outline(c), 2.5, 'stroke-dasharray="none"')
    s += ellipse(w * 0.38, h * 0.55, w * 0.07, h * 0.22, "#ffffff", extra='opacity="0.35"')
    # the joint fades into the udder (outline and all), so a stretched teat shows no flat seam
    fade = d.vgrad([(0, "#ffffff", 0), (min(0.3, 14 / h), "#ffffff", 1), (1, "#ffffff", 1)])
    m = d.mask(rect(0, 0, w, h, fade), w, h)
    return svg(w, h, f'<g mask="{m}">{s}</g>', str(d))


# ----- faces for the level-select buttons -----

def eye(x, y, r):
    return circle(x, y, r, "#2b211c") + circle(x + r * 0.35, y - r * 0.35, r * 0.35, "#ffffff")


def face(d, a, cx, cy, R):
    kind, art, id_ = a["animal"], a["art"], a["id"]
    c, p = art["body"], art["patch"]
    o = outline(c)
    s = ""
    if kind == "cow":
        s += ellipse(cx - R * 0.62, cy - R * 0.35, R * 0.28, R * 0.14, c, o, 2) + ellipse(cx + R * 0.62, cy - R * 0.35, R * 0.28, R * 0.14, c, o, 2)
        s += path(f"M{cx - R * 0.3},{cy - R * 0.5} q-10,-16 -4,-22 M{cx + R * 0.3},{cy - R * 0.5} q10,-16 4,-22", "none", "#e8dcc0", 5)
        s += ellipse(cx, cy - R * 0.05, R * 0.48, R * 0.55, c, o, 2.5)
        if p != c:
            s += ellipse(cx - R * 0.22, cy - R * 0.28, R * 0.2, R * 0.16, p)
        s += ellipse(cx, cy + R * 0.32, R * 0.4, R * 0.25, "#f7b7c3", "#c9808f", 2)
        s += ellipse(cx - R * 0.14, cy + R * 0.32, R * 0.06, R * 0.08, "#8a4a57") + ellipse(cx + R * 0.14, cy + R * 0.32, R * 0.06, R * 0.08, "#8a4a57")
        s += eye(cx - R * 0.2, cy - R * 0.1, R * 0.09) + eye(cx + R * 0.2, cy - R * 0.1, R * 0.09)
    elif kind == "goat":
        s += path(f"M{cx - R * 0.2},{cy - R * 0.45} q-8,-22 -22,-26 M{cx + R * 0.2},{cy - R * 0.45} q8,-22 22,-26", "none", "#a89478", 5)
        s += ellipse(cx - R * 0.58, cy - R * 0.2, R * 0.3, R * 0.11, c, o, 2) + ellipse(cx + R * 0.58, cy - R * 0.2, R * 0.3, R * 0.11, c, o, 2)
        s += ellipse(cx, cy, R * 0.4, R * 0.58, c, o, 2.5)
        s += path(f"M{cx - R * 0.14},{cy + R * 0.5} L{cx},{cy + R * 0.85} L{cx + R * 0.14},{cy + R * 0.5} Z", p, outline(p), 1.5)
        s += ellipse(cx, cy + R * 0.3, R * 0.25, R * 0.17, shade(c, -0.1))
        s += eye(cx - R * 0.18, cy - R * 0.1, R * 0.08) + eye(cx + R * 0.18, cy - R * 0.1, R * 0.08)
    elif kind == "pig":
        s += path(f"M{cx - R * 0.5},{cy - R * 0.3} l-6,-26 l26,10 Z M{cx + R * 0.5},{cy - R * 0.3} l6,-26 l-26,10 Z", c, o, 2)
        s += circle(cx, cy, R * 0.58, c, o, 2.5)
        s += ellipse(cx, cy + R * 0.18, R * 0.28, R * 0.2, shade(c, -0.12), o, 2)
        s += ellipse(cx - R * 0.1, cy + R * 0.18, R * 0.05, R * 0.08, shade(c, -0.5)) + ellipse(cx + R * 0.1, cy + R * 0.18, R * 0.05, R * 0.08, shade(c, -0.5))
        s += eye(cx - R * 0.24, cy - R * 0.15, R * 0.08) + eye(cx + R * 0.24, cy - R * 0.15, R * 0.08)
    elif kind == "elephant":
        s += ellipse(cx - R * 0.55, cy, R * 0.38, R * 0.5, shade(c, -0.05), o, 2) + ellipse(cx + R * 0.55, cy, R * 0.38, R * 0.5, shade(c, -0.05), o, 2)
        s += ellipse(cx - R * 0.55, cy, R * 0.24, R * 0.34, "#d7a9b3") + ellipse(cx + R * 0.55, cy, R * 0.24, R * 0.34, "#d7a9b3")
        s += circle(cx, cy - R * 0.1, R * 0.42, c, o, 2.5)
        s += path(f"M{cx - R * 0.12},{cy + R * 0.1} q-4,{R * 0.6} {R * 0.3},{R * 0.7} l4,-10 q-18,-4 -16,{-R * 0.6} Z", c, o, 2)
        s += eye(cx - R * 0.18, cy - R * 0.18, R * 0.07) + eye(cx + R * 0.18, cy - R * 0.18, R * 0.07)
    elif kind == "gorilla":
        s += circle(cx - R * 0.5, cy - R * 0.05, R * 0.14, c, o, 2) + circle(cx + R * 0.5, cy - R * 0.05, R * 0.14, c, o, 2)
        s += ellipse(cx, cy - R * 0.05, R * 0.5, R * 0.58, c, o, 2.5)
        s += ellipse(cx, cy + R * 0.12, R * 0.36, R * 0.36, p)
        s += ellipse(cx, cy - R * 0.2, R * 0.34, R * 0.12, shade(c, 0.1))
        s += eye(cx - R * 0.15, cy - R * 0.1, R * 0.07) + eye(cx + R * 0.15, cy - R * 0.1, R * 0.07)
        s += ellipse(cx - R * 0.07, cy + R * 0.1, R * 0.05, R * 0.04, "#222") + ellipse(cx + R * 0.07, cy + R * 0.1, R * 0.05, R * 0.04, "#222")
        s += path(f"M{cx - R * 0.15},{cy + R * 0.3} q{R * 0.15},8 {R * 0.3},0", "none", "#222", 2)
    elif kind == "lion":
        for i in range(14):
            ang = i * 2 * math.pi / 14
            s += circle(cx + R * 0.55 * math.cos(ang), cy + R * 0.55 * math.sin(ang), R * 0.25, p, outline(p), 1.5)
        s += circle(cx, cy, R * 0.5, c, o, 2.5)
        s += ellipse(cx, cy + R * 0.2, R * 0.24, R * 0.16, shade(c, 0.4))
        s += path(f"M{cx - R * 0.08},{cy + R * 0.08} L{cx + R * 0.08},{cy + R * 0.08} L{cx},{cy + R * 0.18} Z", "#6b3a2a")
        s += eye(cx - R * 0.18, cy - R * 0.1, R * 0.08) + eye(cx + R * 0.18, cy - R * 0.1, R * 0.08)
    elif kind == "buffalo":
        s += path(f"M{cx - R * 0.3},{cy - R * 0.3} C{cx - R * 0.9},{cy - R * 0.5} {cx - R * 0.95},{cy} {cx - R * 0.7},{cy + R * 0.1} "
                  f"C{cx - R * 0.75},{cy - R * 0.2} {cx - R * 0.5},{cy - R * 0.25} {cx - R * 0.3},{cy - R * 0.1} Z", "#d8cfc0", "#8f8676", 2)
        s += path(f"M{cx + R * 0.3},{cy - R * 0.3} C{cx + R * 0.9},{cy - R * 0.5} {cx + R * 0.95},{cy} {cx + R * 0.7},{cy + R * 0.1} "
                  f"C{cx + R * 0.75},{cy - R * 0.2} {cx + R * 0.5},{cy - R * 0.25} {cx + R * 0.3},{cy - R * 0.1} Z", "#d8cfc0", "#8f8676", 2)
        s += ellipse(cx, cy, R * 0.42, R * 0.55, c, o, 2.5)
        s += ellipse(cx, cy + R * 0.3, R * 0.3, R * 0.2, shade(c, 0.2))
        s += eye(cx - R * 0.18, cy - R * 0.08, R * 0.08) + eye(cx + R * 0.18, cy - R * 0.08, R * 0.08)
    elif kind.startswith("dog"):
        s += ellipse(cx, cy, R * 0.5, R * 0.52, c, o, 2.5)
        if p != c:
            s += ellipse(cx + R * 0.2, cy - R * 0.2, R * 0.2, R * 0.22, p)
        s += ellipse(cx - R * 0.52, cy + R * 0.02, R * 0.18, R * 0.38, shade(c if p == "#ffffff" else p, -0.1), o, 2, f'transform="rotate(15 {cx - R * 0.52} {cy})"')
        s += ellipse(cx + R * 0.52, cy + R * 0.02, R * 0.18, R * 0.38, shade(c if p == "#ffffff" else p, -0.1), o, 2, f'transform="rotate(-15 {cx + R * 0.52} {cy})"')
        s += ellipse(cx, cy + R * 0.22, R * 0.26, R * 0.2, shade(c, 0.3))
        s += ellipse(cx, cy + R * 0.12, R * 0.1, R * 0.07, "#2b211c")
        s += path(f"M{cx - R * 0.06},{cy + R * 0.3} q{R * 0.06},{R * 0.22} {R * 0.12},0 Z", "#e8667d", "#a33a4b", 1.2)
        s += eye(cx - R * 0.18, cy - R * 0.1, R * 0.08) + eye(cx + R * 0.18, cy - R * 0.1, R * 0.08)
    else:  # the human world: the feature itself
        skin = c
        s += circle(cx, cy, R * 0.6, skin, o, 2.5)
        if id_ == "eyes":
            for ex in (-0.25, 0.25):
                s += ellipse(cx + R * ex, cy - R * 0.05, R * 0.2, R * 0.15, "#ffffff", o, 1.5) + circle(cx + R * ex, cy - R * 0.05, R * 0.09, "#4a8fd0") + circle(cx + R * ex, cy - R * 0.05, R * 0.04, "#1f2a33")
            s += path(f"M{cx - R * 0.4},{cy + R * 0.12} q4,12 2,22 M{cx + R * 0.4},{cy + R * 0.12} q-4,12 -2,22", "none", "#6fb7e8", 4)
        elif id_ == "mouth":
            s += ellipse(cx, cy + R * 0.1, R * 0.34, R * 0.16, "#7a2630", "#5a1a22", 1.5)
            s += path(f"M{cx - R * 0.14},{cy + R * 0.14} q{R * 0.14},{R * 0.5} {R * 0.28},0 Z", "#e8667d", "#9b2f3b", 1.5)
            s += eye(cx - R * 0.22, cy - R * 0.25, R * 0.07) + eye(cx + R * 0.22, cy - R * 0.25, R * 0.07)
        elif id_ == "nose":
            s += path(f"M{cx - R * 0.12},{cy - R * 0.3} L{cx - R * 0.18},{cy + R * 0.25} q{R * 0.18},{R * 0.12} {R * 0.36},0 L{cx + R * 0.12},{cy - R * 0.3} Z", shade(skin, -0.06), o, 2)
            s += eye(cx - R * 0.28, cy - R * 0.25, R * 0.07) + eye(cx + R * 0.28, cy - R * 0.25, R * 0.07)
        elif id_ == "hand":
            s = ""
            s += path(smooth_path([(cx - R * 0.4, cy + R * 0.6), (cx - R * 0.45, cy - R * 0.1), (cx + R * 0.45, cy - R * 0.1), (cx + R * 0.4, cy + R * 0.6)]) + "Z", skin, o, 2)
            for k, fx in enumerate((-0.34, -0.11, 0.12, 0.35)):
                s += rect(cx + R * fx - R * 0.1, cy - R * 0.62 + abs(fx) * R * 0.3, R * 0.2, R * 0.7, skin, R * 0.1, o, 2)
            s += rect(cx - R * 0.5, cy - R * 0.05, R * 0.98, R * 0.4, skin)
            s += path(smooth_path([(cx + R * 0.38, cy + R * 0.2), (cx + R * 0.7, cy - R * 0.05), (cx + R * 0.6, cy + R * 0.35)]), skin, o, 2)
    return s


WORLD_RING = {"cows": "#c8553d", "goats": "#6cc24a", "pigs": "#f07c9a", "africa": "#f59a2f", "dogs": "#4aa3df", "human": "#9b6dd6"}


def button(a, pressed):
    d = Defs()
    S = 75
    ring = WORLD_RING[a["world"]]
    s = ""
    if not pressed:
        s += circle(S / 2, S / 2 + 2.5, S / 2 - 3, shade(ring, -0.4))
    dy = 2.5 if pressed else 0
    bgc = shade(ring, 0.55 if not pressed else 0.3)
    s += circle(S / 2, S / 2 + dy, S / 2 - 3, d.rgrad([(0, shade(bgc, 0.5)), (1, bgc)]), ring, 4)
    clip = d.clip(circle(S / 2, S / 2 + dy, S / 2 - 5, "#000"))
    s += f'<g clip-path="{clip}">' + face(d, a, S / 2, S / 2 + 4 + dy, S * 0.5) + "</g>"
    if pressed:
        s += circle(S / 2, S / 2 + dy, S / 2 - 5, "#000000", extra='opacity="0.22"')
    else:
        s += path(f"M{S * 0.2},{S * 0.3} A{S * 0.34},{S * 0.34} 0 0 1 {S * 0.5},{S * 0.1}", "none", "#ffffff", 4, 'opacity="0.6"')
    return svg(S, S, s, str(d))
