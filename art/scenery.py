"""World backdrops (barn, hills, mud, savanna, jungle, yard, room) shared by the animal
pictures, the level select and the menus."""
import random

from style import *  # noqa: F401,F403


def sky(d, w, h, top=SKY_TOP, bottom=SKY_BOTTOM):
    return rect(0, 0, w, h, d.vgrad([(0, top), (1, bottom)]))


def cloud(x, y, s, fill="#ffffff", op=0.95):
    return (f'<g opacity="{op}">' + ellipse(x, y, 26 * s, 14 * s, fill) + ellipse(x - 20 * s, y + 5 * s, 18 * s, 11 * s, fill)
            + ellipse(x + 22 * s, y + 5 * s, 20 * s, 11 * s, fill) + ellipse(x + 4 * s, y - 9 * s, 16 * s, 12 * s, fill) + "</g>")


def sun(x, y, r):
    s = ""
    for i in range(12):
        s += f'<rect x="{x - 3}" y="{y - r * 1.7}" width="6" height="{r * 0.5}" rx="3" fill="#ffd54a" transform="rotate({i * 30} {x} {y})"/>'
    return s + circle(x, y, r, "#ffe066", "#f4b400", 2)


def hills(d, w, y, h, color, rnd, amp=18, n=4):
    pts = [(-20, y + h)]
    for i in range(n + 1):
        pts.append((-20 + i * (w + 40) / n, y + rnd.uniform(-amp, amp)))
    pts.append((w + 20, y + h))
    return path(smooth_path(pts[1:-1]) + f" L{w + 20},{y + h} L-20,{y + h} Z", color, outline(color), 2)


def planks(x, y, w, h, color, n, vertical=True):
    s = rect(x, y, w, h, color)
    dark = shade(color, -0.25)
    for i in range(1, n):
        if vertical:
            xx = x + i * w / n
            s += f'<line x1="{xx:.1f}" y1="{y}" x2="{xx:.1f}" y2="{y + h}" stroke="{dark}" stroke-width="2"/>'
        else:
            yy = y + i * h / n
            s += f'<line x1="{x}" y1="{yy:.1f}" x2="{x + w}" y2="{yy:.1f}" stroke="{dark}" stroke-width="2"/>'
    return s


def fence(w, y, color="#e8d3a8"):
    s = rect(-5, y + 12, w + 10, 8, color, 3, outline(color), 1.5) + rect(-5, y + 34, w + 10, 8, color, 3, outline(color), 1.5)
    for x in range(8, int(w), 36):
        s += path(f"M{x},{y + 60} L{x},{y} L{x + 7},{y - 8} L{x + 14},{y} L{x + 14},{y + 60} Z", color, outline(color), 1.5)
    return s


def grass_tufts(w, y, rnd, color=GRASS_DARK, n=14):
    s = ""
    for _ in range(n):
        x = rnd.uniform(0, w)
        yy = y + rnd.uniform(0, 60)
        s += path(f"M{x - 6},{yy} Q{x - 4},{yy - 10} {x - 2},{yy - 14} Q{x},{yy - 6} {x + 1},{yy} "
                  f"Q{x + 3},{yy - 12} {x + 6},{yy - 16} Q{x + 5},{yy - 6} {x + 6},{yy} Z", color)
    return s


def flower(x, y, c):
    s = ""
    for i in range(5):
        s += f'<ellipse cx="{x}" cy="{y - 4}" rx="3" ry="5" fill="{c}" transform="rotate({i * 72} {x} {y})"/>'
    return s + circle(x, y, 2.5, "#ffe066")


def scene(d, kind, w, h, seed=1, window=True):
    """A full backdrop of w by h for a world scene (the barn without its window where a screen
    puts text on that wall)."""
    rnd = random.Random(seed)
    s = ""
    if kind == "barn":
        s += planks(0, 0, w, h, "#c8674a", 8)
    if kind == "barn" and window:
        s += rect(w * 0.62, h * 0.2, w * 0.26, h * 0.16, d.vgrad([(0, SKY_TOP), (1, SKY_BOTTOM)]), 4, WOOD_DARK, 5)
        s += f'<line x1="{w * 0.75}" y1="{h * 0.2}" x2="{w * 0.75}" y2="{h * 0.36}" stroke="{WOOD_DARK}" stroke-width="4"/>'
        s += f'<line x1="{w * 0.62}" y1="{h * 0.28}" x2="{w * 0.88}" y2="{h * 0.28}" stroke="{WOOD_DARK}" stroke-width="4"/>'
    if kind == "barn":
        s += rect(0, h * 0.46, w, 10, WOOD_DARK)
        s += planks(0, h * 0.46 + 10, w, h * 0.12, "#a65b3c", 1)
        s += rect(0, h * 0.7, w, h * 0.3, d.vgrad([(0, "#f7d26a"), (1, "#e0a93a")]))
        for _ in range(40):
            x, y = rnd.uniform(0, w), rnd.uniform(h * 0.7, h)
            s += f'<line x1="{x:.1f}" y1="{y:.1f}" x2="{x + rnd.uniform(-12, 12):.1f}" y2="{y + rnd.uniform(-5, 5):.1f}" stroke="#c98f2a" stroke-width="1.6" stroke-linecap="round"/>'
        s += rect(w * 0.05, h * 0.6, w * 0.22, h * 0.12, HAY, 8, "#c98f2a", 2)
    elif kind == "hills":
        s += sky(d, w, h)
        s += sun(w * 0.82, h * 0.12, 20) + cloud(w * 0.25, h * 0.1, 1.0) + cloud(w * 0.6, h * 0.22, 0.7)
        s += hills(d, w, h * 0.45, h * 0.6, "#a8d66b", rnd, 30)
        s += hills(d, w, h * 0.6, h * 0.4, GRASS, rnd, 16)
        s += fence(w, h * 0.58)
        s += grass_tufts(w, h * 0.75, rnd)
        for _ in range(8):
            s += flower(rnd.uniform(10, w - 10), rnd.uniform(h * 0.78, h * 0.98), rnd.choice(["#ffffff", "#ff8fb1", "#ffd54a"]))
    elif kind == "mud":
        s += sky(d, w, h, "#9fd8f5", "#e8f7ff")
        s += cloud(w * 0.3, h * 0.08, 0.9) + cloud(w * 0.75, h * 0.16, 0.6)
        s += hills(d, w, h * 0.42, h * 0.6, "#b5d77a", rnd, 20)
        s += fence(w, h * 0.5, "#d6b98a")
        s += rect(0, h * 0.62, w, h * 0.38, d.vgrad([(0, "#a47148"), (1, "#7a4f2d")]))
        for _ in range(9):
            x, y = rnd.uniform(0, w), rnd.uniform(h * 0.66, h * 0.97)
            s += ellipse(x, y, rnd.uniform(14, 34), rnd.uniform(4, 8), "#6a4225", extra='opacity="0.7"')
            s += ellipse(x - 4, y - 2, 5, 1.5, "#c79a70", extra='opacity="0.7"')
    elif kind == "savanna":
        s += sky(d, w, h, "#ffb45e", "#ffe7a8")
        s += circle(w * 0.7, h * 0.3, 40, "#fff0b0", extra='opacity="0.9"')
        s += rect(0, h * 0.42, w, h * 0.58, d.vgrad([(0, "#e7c26a"), (1, "#c99b45")]))
        s += hills(d, w, h * 0.42, h * 0.2, "#d8b05a", rnd, 8)
        tx, ty = w * 0.2, h * 0.42
        s += rect(tx - 4, ty - 40, 8, 46, "#6b4423")
        s += ellipse(tx, ty - 44, 46, 12, "#5f8f3a", outline("#5f8f3a"), 1.5)
        s += ellipse(tx + 12, ty - 52, 30, 9, "#6fa246")
        for _ in range(18):
            x, y = rnd.uniform(0, w), rnd.uniform(h * 0.6, h)
            s += path(f"M{x},{y} l-4,-14 M{x},{y} l1,-16 M{x},{y} l5,-13", "none", "#a9812f", 1.6)
    elif kind == "jungle":
        s += rect(0, 0, w, h, d.vgrad([(0, "#2f7d4f"), (1, "#1d5a3a")]))
        for _ in range(22):
            x, y = rnd.uniform(-20, w + 20), rnd.uniform(-10, h)
            c = rnd.choice(["#3fa35f", "#4dbb6c", "#2e8b4f", "#60c27a"])
            a = rnd.uniform(-60, 60)
            s += (f'<g transform="rotate({a:.0f} {x:.0f} {y:.0f})">' +
                  path(f"M{x},{y} q30,-22 70,0 q-40,22 -70,0 Z", c, outline(c), 1.5) +
                  f'<line x1="{x}" y1="{y}" x2="{x + 66}" y2="{y}" stroke="{outline(c)}" stroke-width="1.2"/></g>')
        for x in (w * 0.15, w * 0.85):
            s += path(f"M{x},0 q-20,{h * 0.3} 5,{h * 0.6} q10,{h * 0.2} -5,{h * 0.4}", "none", "#6b4a2b", 5)
        s += rect(0, h * 0.82, w, h * 0.18, "#3b6e2f")
    elif kind == "yard":
        s += sky(d, w, h)
        s += cloud(w * 0.2, h * 0.12, 0.8) + cloud(w * 0.7, h * 0.07, 1.0)
        s += planks(0, h * 0.3, w, h * 0.26, "#e9b872", 10)
        s += rect(0, h * 0.3, w, 6, "#b98546")
        hx, hy = w * 0.7, h * 0.4
        s += path(f"M{hx - 45},{hy + 60} L{hx - 45},{hy} L{hx},{hy - 35} L{hx + 45},{hy} L{hx + 45},{hy + 60} Z", "#d9534f", outline("#d9534f"), 2)
        s += path(f"M{hx - 52},{hy + 4} L{hx},{hy - 42} L{hx + 52},{hy + 4}", "none", "#8a3b2a", 8)
        s += path(f"M{hx - 18},{hy + 60} L{hx - 18},{hy + 28} A18,18 0 0 1 {hx + 18},{hy + 28} L{hx + 18},{hy + 60} Z", "#4a2c22")
        s += rect(0, h * 0.56, w, h * 0.44, d.vgrad([(0, "#9bd65a"), (1, "#6fb33c")]))
        s += grass_tufts(w, h * 0.62, rnd, n=18)
        s += ellipse(w * 0.25, h * 0.86, 22, 9, "#ffffff", "#c9c9c9", 2) + ellipse(w * 0.25, h * 0.85, 14, 5, "#f4a3b0")
    elif kind == "room":
        s += rect(0, 0, w, h, "#fde3c8")
        for x in range(0, int(w) + 30, 30):
            s += rect(x, 0, 12, h * 0.72, "#f9d2ad")
        s += rect(w * 0.1, h * 0.12, w * 0.3, h * 0.2, "#ffffff", 4, WOOD_DARK, 5)
        s += rect(w * 0.1 + 5, h * 0.12 + 5, w * 0.3 - 10, h * 0.2 - 10, d.vgrad([(0, SKY_TOP), (1, SKY_BOTTOM)]))
        s += rect(0, h * 0.72, w, h * 0.28, d.vgrad([(0, "#c98b5a"), (1, "#a86c3f")]))
        for x in range(-40, int(w) + 40, 48):
            s += f'<line x1="{x}" y1="{h * 0.72}" x2="{x - 30}" y2="{h}" stroke="#94592f" stroke-width="2"/>'
        s += rect(0, h * 0.71, w, 6, "#ffffff")
    else:
        s += sky(d, w, h)
    return s
