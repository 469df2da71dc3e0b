"""Pictures of the menus, the round's furniture, the store, the forms and the photo feature.

Labels are drawn by the game at run time; only the help picture carries words of its own."""
import math
import random

import animals
from scenery import cloud, scene, sky, sun
from style import *  # noqa: F401,F403


def J(name, w, h, body_fn):
    d = Defs()
    body = body_fn(d)
    return (name, svg(w, h, body, str(d)), w, h)


# ----- icons -----

def ico_speaker(cx, cy, s, c="#ffffff"):
    return path(f"M{cx - s * 0.5},{cy - s * 0.18} h{s * 0.22} l{s * 0.3},{-s * 0.28} v{s * 0.92} l{-s * 0.3},{-s * 0.28} h{-s * 0.22} Z", c) + \
        path(f"M{cx + s * 0.15},{cy - s * 0.25} q{s * 0.22},{s * 0.25} 0,{s * 0.5} M{cx + s * 0.28},{cy - s * 0.4} q{s * 0.36},{s * 0.4} 0,{s * 0.8}", "none", c, s * 0.09)


def ico_note(cx, cy, s, c="#ffffff"):
    return (ellipse(cx - s * 0.25, cy + s * 0.3, s * 0.16, s * 0.12, c) + ellipse(cx + s * 0.25, cy + s * 0.22, s * 0.16, s * 0.12, c)
            + path(f"M{cx - s * 0.11},{cy + s * 0.3} V{cy - s * 0.35} L{cx + s * 0.39},{cy - s * 0.45} V{cy + s * 0.22}", "none", c, s * 0.09)
            + path(f"M{cx - s * 0.11},{cy - s * 0.2} L{cx + s * 0.39},{cy - s * 0.3}", "none", c, s * 0.12))


def ico_slash(cx, cy, s):
    return path(f"M{cx - s * 0.45},{cy - s * 0.45} L{cx + s * 0.45},{cy + s * 0.45}", "none", "#d93a3a", s * 0.14) + \
        path(f"M{cx - s * 0.45},{cy - s * 0.45} L{cx + s * 0.45},{cy + s * 0.45}", "none", "#ffffff", s * 0.05)


def ico_person(cx, cy, s, c="#ffffff"):
    return circle(cx, cy - s * 0.18, s * 0.2, c) + path(f"M{cx - s * 0.38},{cy + s * 0.42} q0,{-s * 0.42} {s * 0.38},{-s * 0.42} q{s * 0.38},0 {s * 0.38},{s * 0.42} Z", c)


def ico_x(cx, cy, s, c="#ffffff"):
    return path(f"M{cx - s * 0.3},{cy - s * 0.3} L{cx + s * 0.3},{cy + s * 0.3} M{cx + s * 0.3},{cy - s * 0.3} L{cx - s * 0.3},{cy + s * 0.3}", "none", c, s * 0.16)


def ico_play(cx, cy, s, c="#ffffff"):
    return path(f"M{cx - s * 0.25},{cy - s * 0.35} L{cx + s * 0.38},{cy} L{cx - s * 0.25},{cy + s * 0.35} Z", c, c, s * 0.08)


def ico_pause(cx, cy, s, c="#ffffff"):
    return rect(cx - s * 0.3, cy - s * 0.32, s * 0.2, s * 0.64, c, s * 0.05) + rect(cx + s * 0.1, cy - s * 0.32, s * 0.2, s * 0.64, c, s * 0.05)


def ico_house(cx, cy, s, c="#ffffff"):
    return path(f"M{cx - s * 0.42},{cy - s * 0.02} L{cx},{cy - s * 0.4} L{cx + s * 0.42},{cy - s * 0.02} M{cx - s * 0.28},{cy - s * 0.1} V{cy + s * 0.36} H{cx + s * 0.28} V{cy - s * 0.1}",
                "none", c, s * 0.1) + rect(cx - s * 0.08, cy + s * 0.08, s * 0.16, s * 0.28, c, 2)


def ico_arrow_left(cx, cy, s, c="#ffffff"):
    return path(f"M{cx - s * 0.42},{cy} L{cx},{cy - s * 0.36} V{cy - s * 0.14} H{cx + s * 0.4} V{cy + s * 0.14} H{cx} V{cy + s * 0.36} Z", c, shade(c, -0.3), 1.5)


def ico_lock(cx, cy, s, body="#ffc83d"):
    return (path(f"M{cx - s * 0.22},{cy} V{cy - s * 0.18} A{s * 0.22},{s * 0.22} 0 0 1 {cx + s * 0.22},{cy - s * 0.18} V{cy}", "none", "#8a8f99", s * 0.1)
            + rect(cx - s * 0.34, cy - s * 0.04, s * 0.68, s * 0.5, body, s * 0.08, outline(body), 2)
            + circle(cx, cy + s * 0.16, s * 0.07, outline(body)) + rect(cx - s * 0.025, cy + s * 0.18, s * 0.05, s * 0.14, outline(body)))


def ico_camera(cx, cy, s, c="#ffffff", lens="#4a3226"):
    return (rect(cx - s * 0.45, cy - s * 0.25, s * 0.9, s * 0.6, c, s * 0.1, outline(c), 2) + rect(cx - s * 0.18, cy - s * 0.36, s * 0.36, s * 0.14, c, 3, outline(c), 2)
            + circle(cx, cy + s * 0.05, s * 0.2, lens, outline(c), 2) + circle(cx - s * 0.06, cy - s * 0.01, s * 0.06, "#ffffff"))


def round_button(d, S, color, icon, pressed):
    s = ""
    dy = S * 0.04 if pressed else 0
    if not pressed:
        s += circle(S / 2, S / 2 + S * 0.02, S / 2 - 2 - S * 0.02, shade(color, -0.4))
    face = shade(color, -0.22) if pressed else color
    g = d.rgrad([(0, shade(face, 0.35)), (1, face)], cx=0.4, cy=0.3, r=0.8)
    s += circle(S / 2, S / 2 - S * 0.02 + dy, S / 2 - 2 - S * 0.02, g, outline(color), max(1.5, S * 0.04))
    s += icon(S / 2, S / 2 - S * 0.02 + dy, S * 0.6)
    if not pressed:
        s += path(f"M{S * 0.22},{S * 0.36} A{S * 0.3},{S * 0.3} 0 0 1 {S * 0.5},{S * 0.15}", "none", "#ffffff", S * 0.05, 'opacity="0.5"')
    else:
        s += circle(S / 2, S / 2 + dy, S / 2 - 3, "#000000", extra='opacity="0.12"')
    return s


def medallion(d, S, pressed):
    """The doubling button: a gold rim round a deep amber face that carries a white label."""
    dy = S * 0.03 if pressed else 0
    c = S / 2
    s = "" if pressed else circle(c, c + S * 0.025, c - 3, "#6b3000")
    s += circle(c, c - S * 0.01 + dy, c - 3, d.rgrad([(0, "#fff1a8"), (0.7, GOLD), (1, GOLD_DARK)], cx=0.4, cy=0.3, r=0.8), "#8a4b00", 2.5)
    face = "#8f3a06" if pressed else "#a8470a"
    s += circle(c, c - S * 0.01 + dy, c * 0.86, d.rgrad([(0, shade(face, 0.12)), (1, shade(face, -0.12))], cx=0.45, cy=0.35, r=0.7), "#6b3000", 2)
    if not pressed:
        s += path(f"M{S * 0.28},{S * 0.34} A{S * 0.26},{S * 0.26} 0 0 1 {S * 0.48},{S * 0.2}", "none", "#ffffff", S * 0.025, 'opacity="0.35"')
    for k in range(16):
        a = k / 16 * 2 * math.pi
        s += circle(c + math.cos(a) * c * 0.93, c - S * 0.01 + dy + math.sin(a) * c * 0.93, S * 0.01, "#fff6cc", extra='opacity="0.8"')
    return s


def pressed_look(d, body, w, h):
    """A band picture as a finger holds it: sunk a little and darker."""
    f = d.raw("f", '<filter id="{id}"><feColorMatrix type="matrix" values="0.72 0 0 0 0  0 0.72 0 0 0  0 0 0.78 0 0  0 0 0 1 0"/></filter>')
    return f'<g filter="url(#{f})"><g transform="translate({w * 0.02:.1f},{h * 0.05:.1f}) scale(0.96)">{body}</g></g>'


def help_tag(d, pressed, W=48, H=30):
    face = "#e8d6b0" if pressed else CREAM
    s = path(f"M1.5,0 H{W - 1.5} V{H - 9} Q{W - 1.5},{H - 1.5} {W - 9},{H - 1.5} H9 Q1.5,{H - 1.5} 1.5,{H - 9} Z",
             face, WOOD_DARK, 2)
    if not pressed:
        s += path(f"M5,{H - 5} H{W - 5}", "none", "#ffffff", 1.5, 'opacity="0.6"')
    return s


def panel(d, x, y, w, h, color=CREAM, border=WOOD, r=18):
    s = rect(x + 2, y + 5, w - 4, h - 4, "#000000", r, extra='opacity="0.25"')
    s += rect(x, y, w, h - 4, d.vgrad([(0, shade(border, 0.15)), (1, shade(border, -0.1))]), r, outline(border), 2.5)
    s += rect(x + 8, y + 8, w - 16, h - 20, d.vgrad([(0, shade(color, 0.4)), (1, color)]), r * 0.6, shade(border, -0.2), 1.5)
    return s


def arrow(x1, y1, x2, y2, c="#e35d4f", w=6):
    ang = math.atan2(y2 - y1, x2 - x1)
    hx1 = x2 - 14 * math.cos(ang - 0.5)
    hy1 = y2 - 14 * math.sin(ang - 0.5)
    hx2 = x2 - 14 * math.cos(ang + 0.5)
    hy2 = y2 - 14 * math.sin(ang + 0.5)
    return (path(f"M{x1},{y1} L{x2 - 6 * math.cos(ang)},{y2 - 6 * math.sin(ang)}", "none", "#ffffff", w + 4)
            + path(f"M{hx1},{hy1} L{x2},{y2} L{hx2},{hy2} Z", "#ffffff", "#ffffff", 5)
            + path(f"M{x1},{y1} L{x2 - 6 * math.cos(ang)},{y2 - 6 * math.sin(ang)}", "none", c, w)
            + path(f"M{hx1},{hy1} L{x2},{y2} L{hx2},{hy2} Z", c, c, 2))


def milk_bottle(cx, cy, s):
    return (path(f"M{cx - s * 0.14},{cy - s * 0.5} h{s * 0.28} v{s * 0.12} q{s * 0.18},{s * 0.1} {s * 0.18},{s * 0.3} v{s * 0.5} q0,{s * 0.08} {-s * 0.08},{s * 0.08} "
                 f"h{-s * 0.48} q{-s * 0.08},0 {-s * 0.08},{-s * 0.08} v{-s * 0.5} q0,{-s * 0.2} {s * 0.18},{-s * 0.3} Z", MILK, "#9fb3c2", 2)
            + rect(cx - s * 0.16, cy - s * 0.56, s * 0.32, s * 0.1, "#4aa3df", 2, outline("#4aa3df"), 1.5)
            + rect(cx - s * 0.24, cy + s * 0.02, s * 0.48, s * 0.22, "#4aa3df", 3))


def barn(cx, by, s, d):
    w, h = s, s * 0.72
    x = cx - w / 2
    o = ""
    o += path(f"M{x},{by} V{by - h * 0.6} L{cx},{by - h} L{x + w},{by - h * 0.6} V{by} Z", BARN_RED, outline(BARN_RED), 2.5)
    o += path(f"M{x - 5},{by - h * 0.58} L{cx},{by - h - 4} L{x + w + 5},{by - h * 0.58}", "none", "#ffffff", 5)
    o += rect(cx - w * 0.18, by - h * 0.45, w * 0.36, h * 0.45, "#8f3326", 2, "#ffffff", 3)
    o += path(f"M{cx - w * 0.18},{by - h * 0.45} L{cx + w * 0.18},{by} M{cx + w * 0.18},{by - h * 0.45} L{cx - w * 0.18},{by}", "none", "#ffffff", 3)
    o += rect(cx - w * 0.09, by - h * 0.8, w * 0.18, h * 0.14, "#ffe28a", 2, "#ffffff", 2.5)
    return o


# ----- the jobs -----

def frame_art(n, d, S=320, ring=True):
    """Ten photo frames: a decorated border with an open middle. Without the ring: the frame's
    own background over its whole square, shown where the photo leaves the opening bare."""
    rnd = random.Random(n)
    b = 34
    inner = rect(b, b, S - 2 * b, S - 2 * b, "#000", 16)
    mask = d.mask(rect(-50, -50, S + 100, S + 100, "#ffffff") + inner.replace('fill="#000"', 'fill="#000000"'), S, S)
    themes = [
        ("#fffdf6", "milk"), ("#ffffff", "cow"), ("#f7a8c0", "hearts"), ("#8cc152", "daisies"), ("#b7793f", "wood"),
        ("#4a6fd0", "stars"), ("#7cc6f2", "bubbles"), ("#e35d4f", "picnic"), ("#9b6dd6", "rainbow"), ("#ffc83d", "gold"),
    ]
    base, kind = themes[n - 1]
    s = (f'<g mask="{mask}">' + rect(0, 0, S, S, base, 22, outline(base), 3)) if ring else ("<g>" + rect(0, 0, S, S, base))
    if kind == "milk":
        for i in range(26):
            a = i / 26 * 2 * math.pi
            x, y = S / 2 + math.cos(a) * S * 0.47, S / 2 + math.sin(a) * S * 0.47
            s += circle(x, y, rnd.uniform(8, 16), "#ffffff", "#d9d2c2", 1.5)
        s += rect(6, 6, S - 12, S - 12, "none", 20, "#9fc6e6", 4)
    elif kind == "cow":
        for _ in range(14):
            s += path(blob(rnd.uniform(0, S), rnd.choice([rnd.uniform(0, b), rnd.uniform(S - b, S)]), rnd.uniform(12, 22), rnd), "#3b3340")
            s += path(blob(rnd.choice([rnd.uniform(0, b), rnd.uniform(S - b, S)]), rnd.uniform(0, S), rnd.uniform(12, 22), rnd), "#3b3340")
    elif kind == "hearts":
        for i in range(28):
            t = i / 28
            x, y = (t * 4 % 1) * S, [6, S - 28, 0, 0][int(t * 4)]
            if int(t * 4) >= 2:
                x, y = [6, S - 28][int(t * 4) - 2], (t * 4 % 1) * S
            s += path(f"M{x + 11},{y + 20} l-10,-10 a5.5,5.5 0 0 1 10,-7 a5.5,5.5 0 0 1 10,7 Z", "#e8456b", "#b02a4b", 1.2)
    elif kind == "daisies":
        for i in range(24):
            t = i / 24 * 4
            side, u = int(t), t % 1
            x, y = [(u * S, 17), (S - 17, u * S), (S - u * S, S - 17), (17, S - u * S)][side]
            for k in range(8):
                s += f'<ellipse cx="{x}" cy="{y - 8}" rx="4" ry="8" fill="#ffffff" stroke="#ddd" stroke-width="0.8" transform="rotate({k * 45} {x} {y})"/>'
            s += circle(x, y, 5, "#ffd54a", "#e0a100", 1)
    elif kind == "wood":
        for k in range(0, S, 12):
            s += f'<line x1="0" y1="{k}" x2="{S}" y2="{k + 6}" stroke="{WOOD_DARK}" stroke-width="1.5" opacity="0.5"/>'
        for x, y in [(16, 16), (S - 16, 16), (16, S - 16), (S - 16, S - 16)]:
            s += circle(x, y, 5, "#d8d8d8", "#888", 1.5)
    elif kind == "stars":
        for _ in range(40):
            x, y = rnd.uniform(0, S), rnd.uniform(0, S)
            r = rnd.uniform(4, 10)
            pts = " ".join(f"{x + (r if k % 2 == 0 else r * 0.45) * math.cos(k * math.pi / 5 - math.pi / 2):.1f},"
                           f"{y + (r if k % 2 == 0 else r * 0.45) * math.sin(k * math.pi / 5 - math.pi / 2):.1f}" for k in range(10))
            s += f'<polygon points="{pts}" fill="#ffe066"/>'
    elif kind == "bubbles":
        for _ in range(45):
            x, y, r = rnd.uniform(0, S), rnd.uniform(0, S), rnd.uniform(4, 14)
            s += circle(x, y, r, "#ffffff", "#ffffff", 1.5, 'fill-opacity="0.35"') + circle(x - r * 0.35, y - r * 0.35, r * 0.25, "#ffffff")
    elif kind == "picnic":
        for i in range(0, S, 20):
            s += rect(i, 0, 10, S, "#ffffff", extra='opacity="0.5"') + rect(0, i, S, 10, "#ffffff", extra='opacity="0.5"')
    elif kind == "rainbow":
        for k, c in enumerate(["#e35d4f", "#f59a2f", "#ffd54a", "#6cc24a", "#4aa3df", "#9b6dd6"]):
            s += rect(k * 5.5, k * 5.5, S - k * 11, S - k * 11, "none", 22, c, 6)
    elif kind == "gold":
        s += rect(0, 0, S, S, d.vgrad([(0, "#fff1a8"), (0.5, GOLD), (1, GOLD_DARK)], x2=1, y2=1), 22)
        for k in range(0, S, 24):
            for (x, y) in [(k, 10), (k, S - 10), (10, k), (S - 10, k)]:
                s += circle(x, y, 4, "#fff6cc", "#b36b00", 1)
        s += rect(b - 8, b - 8, S - 2 * b + 16, S - 2 * b + 16, "none", 18, "#b36b00", 3)
    s += "</g>"
    if ring:
        s += rect(b, b, S - 2 * b, S - 2 * b, "none", 16, shade(base, -0.3), 3)
    return s


def help_picture(d, W=320, H=480):
    # No words: the game draws the title and each card's two lines over it in the player's
    # language (HelpOverlayScene), at the screen's own resolution.
    s = rect(0, 0, W, H, d.vgrad([(0, "#fff7e3"), (1, "#ffe7b8")]))
    s += rect(0, 0, W, 56, WOOD, extra="") + rect(0, 52, W, 6, WOOD_DARK)
    for i, y in enumerate((66, 168, 270, 372)):
        s += rect(10, y, W - 20, 96, "#ffffff", 14, "#e3c08a", 2.5)
        cx, cy = 62, y + 48
        if i == 0:
            s += rect(20, y + 6, 84, 22, PINK, 10, outline(PINK), 2)
            s += path(f"M{cx - 14},{y + 24} L{cx + 14},{y + 24} C{cx + 10},{y + 50} {cx + 10},{y + 60} {cx + 9},{y + 68} A9,9 0 0 1 {cx - 9},{y + 68} C{cx - 10},{y + 60} {cx - 10},{y + 50} {cx - 14},{y + 24} Z",
                      "#f08aa2", outline("#f08aa2"), 2)
            # a fingertip pinching the teat, pulling down
            s += ellipse(cx + 9, y + 56, 8, 11, "#f3c29b", outline("#f3c29b"), 2)
            s += rect(cx + 3, y + 60, 12, 40, "#f3c29b", 6, outline("#f3c29b"), 2)
            s += arrow(cx + 34, y + 26, cx + 34, y + 86, "#e35d4f", 5)
            for k, dy in enumerate((76, 84, 92)):
                s += ellipse(cx - 6 - k, y + dy, 3, 4, "#ffffff", "#b9c7d1", 1.2)
        elif i == 1:
            s += rect(cx - 30, y + 10, 60, 76, PINK, 14, outline(PINK), 2)
            s += rect(cx - 20, y + 18, 40, 60, "#b86b7c", 8)
            s += rect(cx - 20, y + 52, 40, 26, MILK, 6)
            s += rect(cx - 20, y + 18, 40, 60, "none", 8, "#ffffff", 3)
            s += arrow(cx + 40, y + 20, cx + 40, y + 70, "#4aa3df", 5)
        elif i == 2:
            s += coin_stack(cx, cy + 4, 28, d)
        else:
            s += rect(cx - 38, y + 18, 52, 40, "#4a3226", 6, "#2b1d16", 2) + ico_play(cx - 12, y + 38, 26)
            s += text(cx + 26, y + 62, "x2", 28, GOLD, stroke="#b36b00", sw=3)
    return s


def loading_gauge(d, W=320, H=480):
    x0, y0, x1, y1 = 30, 292, 290, 330
    hole = d.mask(rect(-50, -50, W + 100, H + 100, "#ffffff") + rect(x0, y0, x1 - x0, y1 - y0, "#000000", 19), W, H)
    body = sky(d, W, H) + sun(250, 70, 24) + cloud(80, 70, 1.1) + cloud(200, 140, 0.8)
    body += rect(0, 360, W, 120, d.vgrad([(0, GRASS), (1, GRASS_DARK)]))
    body += barn(160, 250, 150, d)
    body += rect(x0 - 10, y0 - 10, x1 - x0 + 20, y1 - y0 + 20, WOOD, 28, outline(WOOD), 3)
    s = f'<g mask="{hole}">{body}</g>'
    s += rect(x0, y0, x1 - x0, y1 - y0, "none", 19, "#ffffff", 3, 'opacity="0.8"')
    s += milk_bottle(x0 - 2, (y0 + y1) / 2, 60)
    return s


def main_menu_bg(d, W=320, H=480):
    rnd = random.Random(7)
    # a deeper sky than the worlds' so the menu's white labels stand out
    # the sun keeps to the gap between the barn and "Play Game", clear of every label
    s = sky(d, W, H, "#2f86c9", "#7cc6f2") + sun(152, 40, 17)
    s += cloud(70, 50, 1.0) + cloud(190, 120, 0.7, op=0.8)
    from scenery import hills
    s += hills(d, W, 300, 200, "#7fb84a", rnd, 25) + hills(d, W, 370, 120, GRASS_DARK, rnd, 12)
    for _ in range(30):
        x, y = rnd.uniform(0, W), rnd.uniform(380, 480)
        s += path(f"M{x},{y} l-3,-8 M{x},{y} l1,-10 M{x},{y} l4,-8", "none", GRASS_DARK, 1.5)
    return s


def store_bg(d, W=320, H=480):
    s = rect(0, 0, W, H, d.vgrad([(0, "#5a3d8a"), (1, "#2d1f4f")]))
    rnd = random.Random(3)
    for _ in range(40):
        s += circle(rnd.uniform(0, W), rnd.uniform(0, H), rnd.uniform(0.8, 2.2), "#ffffff", extra=f'opacity="{rnd.uniform(0.3, 0.9):.2f}"')
    for i in range(9):
        c = "#e35d4f" if i % 2 == 0 else "#ffffff"
        s += path(f"M{i * 36 - 2},0 h38 v34 q-19,16 -38,0 Z", c, outline(c), 1.5)
    s += rect(0, 0, W, 6, "#b73a2d")
    return s


def earn_bg_table(d, W=300, H=400):
    return panel(d, 0, 0, W, H, "#fff4dc", WOOD, 22)


def bucket_back(d, W=320, H=100):
    s = ellipse(160, 30, 148, 28, shade(WOOD, -0.35), outline(WOOD), 3)
    s += ellipse(160, 34, 138, 22, shade(WOOD, -0.5))
    return s


def bucket_front(d, W=320, H=100):
    g = d.vgrad([(0, "#d9dde2"), (0.5, "#f5f7f9"), (1, "#aeb5bd")], x2=1, y2=0)
    body = path("M12,30 A148,28 0 0 0 308,30 L290,100 L30,100 Z", g, "#7d8791", 3)
    s = body
    s += path("M22,62 Q160,96 298,62", "none", "#8c959e", 4) + path("M28,86 Q160,116 292,86", "none", "#8c959e", 4)
    s += path("M12,30 A148,28 0 0 0 308,30", "none", "#e9edf0", 6) + path("M12,30 A148,28 0 0 0 308,30", "none", "#7d8791", 2)
    s += path("M60,60 Q70,80 66,98", "none", "#ffffff", 5, 'opacity="0.5"')
    return s


def bucket_milk(d, W=320, H=100):
    g = d.rgrad([(0, "#ffffff"), (1, "#efe7d3")], cx=0.45, cy=0.3, r=0.8)
    s = path("M20,24 L40,100 L280,100 L300,24 Z", "#f4ecd8")
    s += ellipse(160, 24, 140, 22, g, "#e0d6bf", 1.5)
    s += ellipse(120, 18, 30, 5, "#ffffff")
    return s


def spilled(d, W=320, H=480):
    """Milk spilt over the lower part of the round: puddles and splashes, all below the score
    badge (the top 120 units stay clear)."""
    rnd = random.Random(11)
    s = ""
    for _ in range(10):
        s += path(blob(rnd.uniform(20, 300), rnd.uniform(330, 470), rnd.uniform(30, 60), rnd, 9, 0.3), MILK, MILK_SHADE, 2)
    for _ in range(22):
        x, y, r = rnd.uniform(0, W), rnd.uniform(150, 460), rnd.uniform(4, 14)
        s += ellipse(x, y, r, r * 1.2, MILK, MILK_SHADE, 1.5)
    # splashes thrown up from the puddles
    for _ in range(7):
        x, top = rnd.uniform(20, 300), rnd.uniform(130, 250)
        s += path(f"M{x - 9},340 C{x - 10},{top + 60} {x - 4},{top + 10} {x},{top} C{x + 4},{top + 10} {x + 10},{top + 60} {x + 9},340 Z", MILK, MILK_SHADE, 1.5)
        s += ellipse(x, top - 12, 5, 6.5, MILK, MILK_SHADE, 1.2)
    return s


def squirt(d, W=10, H=480):
    # a thick milky stream with a cool edge, so it reads against pale udders and hay alike
    g = d.vgrad([(0, "#ffffff", 0), (0.12, "#ffffff", 1), (0.8, "#fbf6ea", 1), (1, "#fbf6ea", 0)])
    edge = d.vgrad([(0, "#9fb3c2", 0), (0.12, "#9fb3c2", 0.9), (0.8, "#9fb3c2", 0.9), (1, "#9fb3c2", 0)])
    return rect(0.5, 0, 9, H, edge, 4.5) + rect(1.8, 0, 6.4, H, g, 3.2) + rect(3.2, 12, 1.6, H - 60, "#ffffff")


def score_badge(d, W=175, H=100):
    s = rect(6, 6, W - 12, H - 10, "#000000", 20, extra='opacity="0.2"')
    s += rect(4, 0, W - 8, H - 8, d.vgrad([(0, shade(WOOD, 0.2)), (1, WOOD)]), 20, outline(WOOD), 3)
    s += rect(14, 30, W - 28, H - 46, d.vgrad([(0, "#fffaf0"), (1, CREAM)]), 12, shade(WOOD, -0.2), 2)
    for x in (22, W - 22):
        s += circle(x, 40, 3.5, "#e0c9a0", "#8a6a4f", 1)
    return s


def head_prompt(d, W=320, H=480):
    """The coin prompt, drawn to its fixed positions (x in units of 320, y in units of 480; the
    picture is stretched to the content area, so nothing here may be a circle): the texts centre
    on x = 185, so a ribbon fills the card's left; a dark wooden rail runs under the white
    "No thanks" (centred at 132, 339) and carries the doubling button (centred at 245, 354)."""
    s = rect(0, 0, W, H, "#1d1208", extra='opacity="0.6"')
    top, bottom, left, right = 86, 446, 6, 314
    # the card: gold frame, cream face
    s += rect(left + 2, top + 6, right - left - 4, bottom - top - 2, "#000000", 24, extra='opacity="0.3"')
    s += rect(left, top, right - left, bottom - top, d.vgrad([(0, "#ffd86b"), (1, GOLD_DARK)]), 24, "#9a5a00", 2.5)
    s += rect(left + 8, top + 8, right - left - 16, 208, d.vgrad([(0, "#fffaf0"), (1, "#fff0cf")]), 16, "#c98a2a", 1.5)
    # the ribbon on the left, behind the coin heap's side of the card
    rx, rw = 22, 40
    s += path(f"M{rx},{top - 6} h{rw} v{110} l{-rw / 2},{-14} l{-rw / 2},{14} Z", "#c0392b", "#7e1f16", 2)
    s += path(f"M{rx + 6},{top - 6} v{98} M{rx + rw - 6},{top - 6} v{98}", "none", "#e8776b", 2)
    s += rect(rx - 4, top - 10, rw + 8, 10, "#9e2b20", 3, "#7e1f16", 1.5)
    cx, cy = rx + rw / 2, top + 46
    pts = " ".join(f"{cx + (13 if k % 2 == 0 else 5.5) * math.cos(k * math.pi / 5 - math.pi / 2):.1f},"
                   f"{cy + (13 if k % 2 == 0 else 5.5) * math.sin(k * math.pi / 5 - math.pi / 2):.1f}" for k in range(10))
    s += f'<polygon points="{pts}" fill="{GOLD}" stroke="#9a5a00" stroke-width="1.5" stroke-linejoin="round"/>'
    # sparkles on the card around the amount
    rnd = random.Random(4)
    for _ in range(8):
        x, y = rnd.uniform(80, 300), rnd.uniform(100, 290)
        if 90 < x < 290 and 118 < y < 290:
            continue
        s += circle(x, y, rnd.uniform(1.5, 2.5), GOLD, extra='opacity="0.7"')
    # the lower field: a darker gold under the card face
    s += rect(left + 8, 300, right - left - 16, bottom - 308, d.vgrad([(0, "#e0a640"), (1, "#c07a10")]), 16, "#9a5a00", 1.5)
    # the rail: dark wood, full card width, the decline label's home and the button's seat
    ry0, ry1 = 318, 362
    s += rect(left + 4, ry0 + 4, right - left - 8, ry1 - ry0, "#000000", 10, extra='opacity="0.3"')
    s += rect(left + 4, ry0, right - left - 8, ry1 - ry0, d.vgrad([(0, "#6e4424"), (0.5, "#4e2e16"), (1, "#3e230f")]), 10, "#2a1609", 2)
    s += path(f"M{left + 14},{ry0 + 5} H{right - 14}", "none", "#8f6038", 2, 'opacity="0.8"')
    for x in (left + 16, 196):
        s += ellipse(x, (ry0 + ry1) / 2, 2.6, 2.6, "#c9a36a", "#2a1609", 1)
    return s


def pause_bg(d, W=320, H=400):
    """A paused state, not a control: a hanging sign with the pause bars carved into it, and a
    tray for the two switches (y = 330 here); the home button sits between them (y = 170)."""
    s = panel(d, 14, 10, W - 28, H - 20, "#fff4dc", WOOD, 26)
    # the sign: a wooden board hung from two cords, the bars cut in (darker, no rim, no shine)
    s += path(f"M{W / 2 - 50},{28} L{W / 2 - 30},{58} M{W / 2 + 50},{28} L{W / 2 + 30},{58}", "none", "#8a6a4f", 2.5)
    s += circle(W / 2 - 50, 28, 3, "#8a6a4f") + circle(W / 2 + 50, 28, 3, "#8a6a4f")
    s += rect(W / 2 - 66, 56, 132, 64, d.vgrad([(0, shade(WOOD, 0.15)), (1, shade(WOOD, -0.1))]), 10, WOOD_DARK, 2.5)
    for k in range(3):
        s += path(f"M{W / 2 - 58},{68 + k * 18} H{W / 2 + 58}", "none", WOOD_DARK, 1, 'opacity="0.35"')
    for x in (W / 2 - 16, W / 2 + 6):
        s += rect(x, 70, 10, 36, "#5a3519", 2) + rect(x + 1.5, 71.5, 7, 2, "#3a2210", 1, extra='opacity="0.6"')
    # small "z"s drifting from the sign: the round is asleep
    s += text(W / 2 + 84, 78, "z", 16, "#8a6a4f") + text(W / 2 + 98, 62, "z", 12, "#8a6a4f") + text(W / 2 + 108, 50, "z", 9, "#8a6a4f")
    # the tray for the switches
    s += rect(40, 296, W - 80, 68, "#ead9b8", 16, "#c9a77a", 2)
    s += rect(44, 300, W - 88, 8, "#d9c39a", 4, extra='opacity="0.7"')
    return s


def text_field(d, W=300, H=35):
    return rect(1.5, 1.5, W - 3, H - 3, "#ffffff", 9, "#c9b89a", 2) + rect(5, 4, W - 10, 5, "#f0ebe1", 3)


def sure_bg(d, W=300, H=210):
    return panel(d, 0, 0, W, H, "#fff4dc", WOOD, 22)


def market_object(kind, d, S=100):
    s = circle(S / 2, S / 2, S / 2 - 3, d.rgrad([(0, "#ffffff"), (1, "#ffe6b3")]), GOLD_DARK, 3)
    if kind in ("cows", "goats", "pigs", "africa"):
        rec = {"cows": "cow1", "goats": "goat1", "pigs": "pig1", "africa": "elephant"}[kind]
        return s, rec
    cx, cy = S / 2, S / 2
    if kind == "udderBalm":
        s += rect(cx - 26, cy - 8, 52, 34, "#ffffff", 8, "#b9c3cc", 2) + rect(cx - 28, cy - 22, 56, 16, "#4aa3df", 5, outline("#4aa3df"), 2)
        s += rect(cx - 18, cy + 2, 36, 14, PINK, 4) + circle(cx, cy + 9, 4, "#ffffff")
    elif kind == "flypaper":
        s += rect(cx - 4, cy - 34, 8, 10, "#8a6a4f") + rect(cx - 14, cy - 26, 28, 60, "#f2d24e", 4, "#c9a21e", 2)
        for fx, fy in [(cx - 4, cy - 6), (cx + 5, cy + 14)]:
            s += ellipse(fx, fy, 4, 3, "#333") + ellipse(fx - 3, fy - 3, 3, 2, "#bcd", extra='opacity="0.8"') + ellipse(fx + 3, fy - 3, 3, 2, "#bcd", extra='opacity="0.8"')
    elif kind == "hairbrush":
        s += f'<g transform="rotate(-35 {cx} {cy})">' + rect(cx - 6, cy + 4, 12, 36, WOOD, 5, outline(WOOD), 2)
        s += rect(cx - 20, cy - 34, 40, 42, WOOD, 14, outline(WOOD), 2) + rect(cx - 15, cy - 29, 30, 32, "#333", 10)
        for k in range(4):
            for m in range(3):
                s += circle(cx - 10 + k * 6.6, cy - 22 + m * 9, 1.8, "#ddd")
        s += "</g>"
    elif kind.startswith("coins"):
        n = int(kind[-1])
        for i in range(n * 2 + 1):
            s += coin(cx - 22 + (i * 29) % 46, cy + 18 - (i // 2) * 10, 15, d)
    return s, None


def sample_meadow(d, W=480, H=360):
    from scenery import hills
    rnd = random.Random(21)
    s = sky(d, W, H) + sun(390, 70, 34) + cloud(110, 70, 1.4) + cloud(260, 110, 1.0, op=0.85)
    s += hills(d, W, 230, 130, "#9fd066", rnd, 30) + hills(d, W, 280, 80, GRASS_DARK, rnd, 14)
    for _ in range(40):
        x, y = rnd.uniform(0, W), rnd.uniform(290, 355)
        c = rnd.choice(["#ffffff", "#ffd54a", "#f5a3b5"])
        s += circle(x, y, rnd.uniform(2, 4), c)
    return s


def sample_barn(d, W=480, H=360):
    s = sky(d, W, H, "#5aa9e6", "#cfeaff") + cloud(380, 60, 1.2)
    s += rect(0, 250, W, 110, d.vgrad([(0, GRASS), (1, GRASS_DARK)]))
    s += barn(170, 262, 220, d)
    for x in range(300, 470, 28):
        s += rect(x, 214, 8, 52, "#f3e6c8", 2, "#b89b6a", 1.5)
    s += rect(296, 226, 178, 7, "#f3e6c8", 2, "#b89b6a", 1.5) + rect(296, 246, 178, 7, "#f3e6c8", 2, "#b89b6a", 1.5)
    return s


def sample_sunset(d, W=360, H=480):
    s = rect(0, 0, W, H, d.vgrad([(0, "#3b2a6b"), (0.5, "#e35d4f"), (0.75, "#f59a2f"), (1, "#ffd86b")]))
    s += circle(W / 2, 330, 60, "#fff1a8", extra='opacity="0.95"')
    s += path(f"M0,360 Q{W * 0.3},320 {W * 0.55},350 T{W},340 V{H} H0 Z", "#2d1f4f")
    s += path(f"M0,410 Q{W * 0.4},380 {W * 0.7},405 T{W},400 V{H} H0 Z", "#1d1433")
    return s


def jobs(cat):
    by_id = {a["id"]: a for a in cat}
    out = []
    add = lambda name, w, h, fn: out.append(J(name, w, h, fn))

    # main menu
    add("graphics/bg.jpg", 320, 480, main_menu_bg)
    add("graphics/bar-seperator.png", 320, 15, lambda d: rect(0, 3, 320, 9, d.vgrad([(0, shade(WOOD, 0.2)), (1, WOOD_DARK)]), 4) +
        "".join(circle(x, 7.5, 2, "#e8d3a8") for x in range(12, 320, 40)))
    # Band labels start about 100 units from the left: the band art keeps clear of them.
    bands = {
        "milk-barn": (203, lambda d: ellipse(101, 92, 96, 8, GRASS_DARK, extra='opacity="0.5"') + barn(54, 94, 92, d) + milk_bottle(16, 76, 34)),
        "frothify": (174, lambda d: (f'<g transform="rotate(-8 70 50)">' + rect(20, 10, 100, 80, "#ffffff", 6, "#c9b89a", 2)
                                     + rect(28, 18, 84, 56, d.vgrad([(0, SKY_TOP), (1, GRASS)]), 3) + sun(92, 32, 7) + "</g>"
                                     + ico_camera(132, 60, 70, "#4aa3df", "#1f3b57"))),
        "videos": (160, lambda d: rect(6, 14, 88, 64, "#4a3226", 10, "#2b1d16", 3) + rect(13, 21, 74, 50, "#7cc6f2", 5)
                   + ico_play(50, 46, 34, "#ffffff") + rect(34, 78, 32, 8, "#2b1d16", 2) + coin_stack(82, 78, 18, d)),
        "store": (171, lambda d: rect(60, 40, 70, 54, "#e35d4f", 6, outline("#e35d4f"), 2.5) + rect(88, 40, 14, 54, GOLD, 0)
                  + rect(54, 30, 82, 16, "#f0675a", 5, outline("#e35d4f"), 2.5) + rect(88, 30, 14, 16, GOLD)
                  + path("M95,30 q-26,-30 -30,-6 q2,10 30,6 q26,-30 30,-6 q-2,10 -30,6", "#ffd54a", GOLD_DARK, 2) + coin_stack(30, 70, 24, d)),
    }
    for stem, (bw, fn) in bands.items():
        add(f"graphics/{stem}.png", bw, 100, fn)
        add(f"graphics/{stem}Pressed.png", bw, 100, lambda d, fn=fn, bw=bw: pressed_look(d, fn(d), bw, 100))
    # behind a held band: the band sunk into shade
    add("graphics/bandPressed.png", 320, 100, lambda d: rect(0, 0, 320, 100, d.vgrad([(0, "#0b2a4a", 0.55), (0.25, "#0b2a4a", 0.3), (1, "#0b2a4a", 0.22)])))
    # the help tag hanging from the top-right corner: cream, for its black label
    add("graphics/helpTag.png", 48, 30, lambda d: help_tag(d, False))
    add("graphics/helpTagPressed.png", 48, 30, lambda d: help_tag(d, True))
    for kind, ico in (("Sounds", ico_speaker), ("Music", ico_note)):
        add(f"graphics/toggle{kind}On.png", 40, 40, lambda d, ico=ico: round_button(d, 40, GREEN_BTN, ico, False))
        add(f"graphics/toggle{kind}Off.png", 40, 40, lambda d, ico=ico: round_button(d, 40, "#9aa3ad", lambda x, y, s: ico(x, y, s) + ico_slash(x, y, s), False))
        add(f"graphics/toggle{kind}ButtonPressed.png", 40, 40, lambda d, ico=ico: round_button(d, 40, GREEN_BTN, ico, True))
    add("graphics/marketStuff/coins-wallet.png", 60, 42, lambda d: coin(44, 12, 10, d) + rect(4, 10, 48, 30, "#8b5a2b", 7, outline("#8b5a2b"), 2)
        + rect(34, 18, 22, 14, "#a86f3a", 5, outline("#8b5a2b"), 2) + circle(42, 25, 3, GOLD) + coin(18, 9, 8, d))
    add("graphics/profileButton.png", 50, 50, lambda d: round_button(d, 50, BLUE_BTN, ico_person, False))
    add("graphics/profileButtonPressed.png", 50, 50, lambda d: round_button(d, 50, BLUE_BTN, ico_person, True))
    add("graphics/white-box.png", 32, 32, lambda d: rect(0, 0, 32, 32, "#ffffff"))
    add("graphics/Sure_cancel.png", 48, 51, lambda d: f'<g transform="translate(0,1.5)">' + round_button(d, 48, RED_BTN, ico_x, False) + "</g>")
    add("graphics/Sure_cancelPushed.png", 48, 51, lambda d: f'<g transform="translate(0,1.5)">' + round_button(d, 48, RED_BTN, ico_x, True) + "</g>")
    add("graphics/help.jpg", 320, 480, help_picture)

    # level select
    # no window: the balance sits on that wall
    add("graphics/LevelSelectBG.png", 320, 480, lambda d: scene(d, "barn", 320, 480, 5, window=False) + rect(0, 0, 320, 480, "#000000", extra='opacity="0.1"'))
    # the top of the scrolled list: rows fade into the wall rather than end at a hard line
    add("graphics/listEdge.png", 320, 18, lambda d: rect(0, 0, 320, 18, d.vgrad([(0, "#5e2a18", 0.95), (0.45, "#5e2a18", 0.55), (1, "#5e2a18", 0)])))
    add("graphics/unavailable.png", 75, 75, lambda d: circle(37.5, 37.5, 34.5, "#1d2433", extra='opacity="0.6"')
        + path("M46,20 a20,20 0 1 0 10,30 a15,15 0 1 1 -10,-30 Z", "#ffe066", "#d6a400", 1.5)
        + text(23, 34, "z", 13, "#ffffff") + text(31, 26, "z", 10, "#ffffff"))
    # stands for anything not there yet: an animal of a locked world, a prize picture not fetched
    add("graphics/missing.png", 75, 75, lambda d: circle(37.5, 37.5, 34, d.rgrad([(0, "#e9e4da"), (1, "#bdb5a6")]), "#8f877a", 3)
        + text(37.5, 52, "?", 44, "#ffffff", stroke="#8f877a", sw=3))
    add("graphics/Sure_bg.png", 300, 210, sure_bg)
    # these carry white labels: faces deep enough for them
    for nm, col in (("Sure_yes", LABEL_GREEN), ("Sure_no", LABEL_RED)):
        add(f"graphics/{nm}.png", 108, 60, lambda d, col=col: button_face(d, 108, 60, col, False, shine=0.15))
        add(f"graphics/{nm}Pushed.png", 108, 60, lambda d, col=col: button_face(d, 108, 60, col, True, shine=0.15))
    add("Buttons/RoundRectButtonVariant.png", 160, 70, lambda d: button_face(d, 160, 70, "#ffd86b", False, rx=22))
    add("Buttons/ArrowButton.png", 65, 50, lambda d: button_face(d, 65, 50, ORANGE_BTN, False, rx=16) + ico_arrow_left(32.5, 22, 34))
    add("Buttons/ArrowButtonPushed.png", 65, 50, lambda d: button_face(d, 65, 50, ORANGE_BTN, True, rx=16) + ico_arrow_left(32.5, 26, 34))
    add("graphics/marketStuff/buyButton.png", 90, 40, lambda d: button_face(d, 90, 40, LABEL_GREEN, False, rx=14, shine=0.15))
    add("graphics/marketStuff/buyButtonPressed.png", 90, 40, lambda d: button_face(d, 90, 40, LABEL_GREEN, True, rx=14, shine=0.15))
    add("graphics/marketStuff/coins.png", 72, 50, lambda d: coin(24, 30, 17, d) + coin(48, 30, 17, d) + coin(36, 18, 16, d))

    # store and earn coins
    add("graphics/marketStuff/bg.png", 320, 480, store_bg)
    add("graphics/marketStuff/marketTableBG.png", 300, 400, earn_bg_table)
    for kind, fname in (("cows", "cowWorld"), ("goats", "goatWorld"), ("pigs", "pigWorld"), ("africa", "elephantWorld"),
                        ("udderBalm", "udderBalm"), ("flypaper", "flypaper"), ("hairbrush", "hairbrush"),
                        ("coins1", "coins1"), ("coins2", "coins2"), ("coins3", "coins3")):
        def fn(d, kind=kind):
            s, rec = market_object(kind, d)
            if rec:
                s += f'<g clip-path="{d.clip(circle(50, 50, 45, "#000"))}">' + animals.face(d, by_id[rec], 50, 54, 62) + "</g>"
            return s
        add(f"graphics/marketStuff/{fname}MarketObject.png", 100, 100, fn)
    for item, kind in (("udder_balm", "udderBalm"), ("flypaper", "flypaper"), ("hairbrush", "hairbrush")):
        add(f"{item}.png", 100, 100, lambda d, kind=kind: market_object(kind, d)[0])
    add("graphics/playVideos.png", 160, 160, lambda d: round_button(d, 160, RED_BTN, ico_play, False))
    add("graphics/playVideos_over.png", 160, 160, lambda d: round_button(d, 160, RED_BTN, ico_play, True))
    add("graphics/signUpButtonBG.png", 150, 38, lambda d: button_face(d, 150, 38, "#ffd86b", False, rx=12))
    add("graphics/signUpButtonBGPressed.png", 150, 38, lambda d: button_face(d, 150, 38, "#ffd86b", True, rx=12))
    add("graphics/textFieldBoxBG.png", 300, 35, text_field)
    add("graphics/cancelButton.png", 40, 40, lambda d: round_button(d, 40, RED_BTN, ico_x, False))
    add("graphics/cancelButtonPressed.png", 40, 40, lambda d: round_button(d, 40, RED_BTN, ico_x, True))

    # loading screen
    add("bg/bg1/sky.png", 320, 480, lambda d: sky(d, 320, 480) + cloud(60, 60, 1.2) + cloud(250, 180, 0.9) + cloud(120, 400, 1.0, op=0.7))
    add("graphics/loadGauge.png", 320, 480, loading_gauge)

    # the round
    add("graphics/gamebg.png", 320, 480, lambda d: scene(d, "barn", 320, 480, 9))
    add("graphics/bucketBack.png", 320, 100, bucket_back)
    add("graphics/milk.png", 320, 100, bucket_milk)
    add("graphics/bucketFront.png", 320, 100, bucket_front)
    add("graphics/spilledMilk.png", 320, 480, spilled)
    add("graphics/squirt.png", 10, 480, squirt)
    add("graphics/pause.png", 36, 36, lambda d: round_button(d, 36, BLUE_BTN, ico_pause, False))
    add("graphics/btnBack.png", 36, 36, lambda d: round_button(d, 36, GREEN_BTN, ico_play, False))
    add("graphics/scoreBadge.png", 175, 100, score_badge)
    add("graphics/headPrompt.png", 320, 480, head_prompt)
    add("graphics/yellowbtn.png", 150, 150, lambda d: medallion(d, 150, False))
    add("graphics/yellowbtn_over.png", 150, 150, lambda d: medallion(d, 150, True))
    add("graphics/invisiblebtn.png", 140, 30, lambda d: rect(0, 0, 140, 30, "#ffffff", extra='opacity="0"'))
    add("graphics/home.png", 75, 75, lambda d: round_button(d, 75, ORANGE_BTN, ico_house, False))
    add("graphics/home_over.png", 75, 75, lambda d: round_button(d, 75, ORANGE_BTN, ico_house, True))
    add("graphics/pauseBG.png", 320, 400, pause_bg)

    # the photo feature: each name with and without the "@2" suffix
    def photo(stem, ext, w, h, fn, plain=True):
        if plain:
            add(f"frothify/graphics/{stem}{ext}", w, h, fn)
        add(f"frothify/graphics/{stem}@2{ext}", w, h, fn)

    def photo_bg(d, tint, deco=True):
        s = rect(0, 0, 320, 480, d.vgrad([(0, shade(tint, 0.5)), (1, tint)]))
        rnd = random.Random(tint)
        if deco:
            for _ in range(7):
                x, y, a = rnd.uniform(0, 320), rnd.uniform(0, 480), rnd.uniform(-30, 30)
                s += f'<g transform="rotate({a:.0f} {x:.0f} {y:.0f})" opacity="0.35">' + rect(x - 30, y - 24, 60, 48, "#ffffff", 4) + rect(x - 24, y - 18, 48, 32, tint, 2) + "</g>"
        return s

    photo("Home", ".jpg", 320, 480, lambda d: photo_bg(d, "#f59a2f") + ico_camera(160, 130, 110, "#ffffff", "#4a3226"))
    photo("appBG", ".jpg", 320, 480, lambda d: photo_bg(d, "#9b6dd6"))
    photo("CapturePhotoBG", ".jpg", 320, 480, lambda d: photo_bg(d, "#4aa3df", deco=False))
    photo("FinalizePhoto", ".jpg", 320, 480, lambda d: photo_bg(d, "#6cc24a"))
    photo("CapturePhotoOverlay", ".png", 320, 480, lambda d: "".join(
        path(p, "none", "#ffffff", 5, 'opacity="0.9"') for p in ("M30,90 v-30 h30", "M290,90 v-30 h-30", "M30,390 v30 h30", "M290,390 v30 h-30")))
    photo("btntake", ".png", 80, 80, lambda d: round_button(d, 80, RED_BTN, lambda x, y, s: ico_camera(x, y, s, "#ffffff", "#b73a2d"), False))
    photo("btnphotonext", ".png", 80, 80, lambda d: round_button(d, 80, GREEN_BTN, lambda x, y, s: f'<g transform="rotate(180 {x} {y})">' + ico_arrow_left(x, y, s) + "</g>", False))
    photo("btnback", ".png", 65, 50, lambda d: button_face(d, 65, 50, ORANGE_BTN, False, rx=16) + ico_arrow_left(32.5, 22, 34))
    photo("lock", ".png", 50, 50, lambda d: circle(25, 25, 23, "#4a3226", "#ffffff", 2.5) + ico_lock(25, 24, 30))
    photo("pagerActive", ".png", 8, 8, lambda d: circle(4, 4, 3.6, "#ffffff", "#4a3226", 0.8))
    photo("pagerInactive", ".png", 8, 8, lambda d: circle(4, 4, 3.2, "#ffffff", extra='opacity="0.45"'))
    for n in range(1, 11):
        photo(f"frames_milk/F{n:03d}", ".png", 320, 320, lambda d, n=n: frame_art(n, d))
        photo(f"frames_milk/F{n:03d}back", ".png", 320, 320, lambda d, n=n: frame_art(n, d, ring=False))
    # the mask shows white and hides black: all of the frame's square, nothing beyond it, so the
    # rendered composite is the frame's square edge to edge
    photo("capturemask", ".jpg", 320, 320, lambda d: rect(0, 0, 320, 320, "#ffffff"))
    photo("PlacePhoto", ".png", 320, 480, lambda d: path("M0,0 H320 V80 H0 Z M0,400 H320 V480 H0 Z", "#000000", extra='opacity="0.35"'), plain=False)
    photo("btnstartover", ".png", 60, 60, lambda d: round_button(d, 60, BLUE_BTN, lambda x, y, s: path(
        f"M{x + s * 0.3},{y - s * 0.05} A{s * 0.3},{s * 0.3} 0 1 1 {x + s * 0.1},{y - s * 0.28}", "none", "#ffffff", s * 0.12)
        + path(f"M{x + s * 0.02},{y - s * 0.45} L{x + s * 0.22},{y - s * 0.26} L{x - s * 0.02},{y - s * 0.14} Z", "#ffffff"), False), plain=False)

    # sample photos the simulator puts in an empty pictures folder, so the photo feature can be
    # tried at once: drawn here like everything else, 960 by 720 (and one portrait)
    add("sample-pictures/sample-meadow.jpg", 480, 360, sample_meadow)
    add("sample-pictures/sample-barn.jpg", 480, 360, sample_barn)
    add("sample-pictures/sample-sunset.jpg", 360, 480, sample_sunset)

    # particle textures, beside their definitions
    add("milkDrop.png", 32, 32, lambda d: circle(16, 16, 14, d.rgrad([(0, "#ffffff"), (0.7, "#ffffff", 0.9), (1, "#ffffff", 0)])))
    add("coinSpark.png", 32, 32, lambda d: coin(16, 16, 13, d))
    add("glow.png", 64, 64, lambda d: circle(32, 32, 31, d.rgrad([(0, "#ffffff"), (0.4, "#ffffff", 0.6), (1, "#ffffff", 0)])))
    return out
