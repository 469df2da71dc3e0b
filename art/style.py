"""Shared drawing vocabulary: palette, colour helpers and SVG building blocks.

Everything is flat shapes with a soft outline one shade darker than the fill, so the whole
game reads as one style."""
import math
import random

FONT = "DejaVu Sans"

# Warm palette used across screens.
CREAM = "#fff4dc"
MILK = "#fffdf6"
MILK_SHADE = "#e9e2d2"
BARN_RED = "#c8553d"
WOOD = "#b7793f"
WOOD_DARK = "#7d4e24"
HAY = "#f2c14e"
GRASS = "#8cc152"
GRASS_DARK = "#5e9a35"
SKY_TOP = "#7cc6f2"
SKY_BOTTOM = "#d8f0ff"
GOLD = "#ffc83d"
GOLD_DARK = "#d68a00"
INK = "#4a3226"
GREEN_BTN = "#6cc24a"
RED_BTN = "#e35d4f"
BLUE_BTN = "#4aa3df"
ORANGE_BTN = "#f59a2f"
PINK = "#f5a3b5"
# button faces that carry white labels (at least 4.5:1 against white, measured with the shine)
LABEL_GREEN = "#2a7a30"
LABEL_RED = "#b02e26"


def rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def hexc(r, g, b):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(v)))) for v in (r, g, b))


def shade(c, f):
    """f < 0 darkens towards black, f > 0 lightens towards white."""
    r, g, b = rgb(c)
    if f < 0:
        return hexc(r * (1 + f), g * (1 + f), b * (1 + f))
    return hexc(r + (255 - r) * f, g + (255 - g) * f, b + (255 - b) * f)


def outline(c):
    return shade(c, -0.38)


def svg(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}"><defs>{defs}</defs>{body}</svg>')


class Defs:
    """Collects gradients and masks with unique ids for one picture."""

    def __init__(self):
        self.items = []
        self.n = 0

    def _id(self, p):
        self.n += 1
        return f"{p}{self.n}"

    def vgrad(self, stops, x1=0, y1=0, x2=0, y2=1):
        i = self._id("g")
        s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in
                    [(st if len(st) == 3 else (st[0], st[1], 1)) for st in stops])
        self.items.append(f'<linearGradient id="{i}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{s}</linearGradient>')
        return f"url(#{i})"

    def rgrad(self, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
        i = self._id("r")
        fx = cx if fx is None else fx
        fy = cy if fy is None else fy
        s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in
                    [(st if len(st) == 3 else (st[0], st[1], 1)) for st in stops])
        self.items.append(f'<radialGradient id="{i}" cx="{cx}" cy="{cy}" r="{r}" fx="{fx}" fy="{fy}">{s}</radialGradient>')
        return f"url(#{i})"

    def raw(self, prefix, fmt):
        """fmt contains {id}; returns the id."""
        i = self._id(prefix)
        self.items.append(fmt.format(id=i))
        return i

    def clip(self, inner):
        i = self._id("c")
        self.items.append(f'<clipPath id="{i}">{inner}</clipPath>')
        return f"url(#{i})"

    def mask(self, inner, w, h):
        i = self._id("m")
        self.items.append(f'<mask id="{i}" maskUnits="userSpaceOnUse" x="-50" y="-50" '
                          f'width="{w + 100}" height="{h + 100}">{inner}</mask>')
        return f"url(#{i})"

    def __str__(self):
        return "".join(self.items)


def rect(x, y, w, h, fill, rx=0, stroke=None, sw=0, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<rect x="{x:.2f}" y="{y:.2f}" width="{w:.2f}" height="{h:.2f}" rx="{rx}" fill="{fill}"{s} {extra}/>'


def circle(cx, cy, r, fill, stroke=None, sw=0, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<circle cx="{cx:.2f}" cy="{cy:.2f}" r="{r:.2f}" fill="{fill}"{s} {extra}/>'


def ellipse(cx, cy, rx, ry, fill, stroke=None, sw=0, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<ellipse cx="{cx:.2f}" cy="{cy:.2f}" rx="{rx:.2f}" ry="{ry:.2f}" fill="{fill}"{s} {extra}/>'


def path(d, fill, stroke=None, sw=0, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}" stroke-linejoin="round" stroke-linecap="round"' if stroke else ""
    return f'<path d="{d}" fill="{fill}"{s} {extra}/>'


def text(x, y, s, size, fill=INK, weight="bold", anchor="middle", stroke=None, sw=0, extra=""):
    st = f' stroke="{stroke}" stroke-width="{sw}" paint-order="stroke" stroke-linejoin="round"' if stroke else ""
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return (f'<text x="{x:.1f}" y="{y:.1f}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'text-anchor="{anchor}" fill="{fill}"{st} {extra}>{s}</text>')


def smooth_path(points, closed=False):
    """Catmull-Rom spline through points as cubic Bezier segments."""
    pts = list(points)
    if len(pts) < 2:
        return ""
    d = f"M{pts[0][0]:.2f},{pts[0][1]:.2f}"
    n = len(pts)
    rng = range(n if closed else n - 1)
    for i in rng:
        p0 = pts[(i - 1) % n] if closed or i > 0 else pts[i]
        p1 = pts[i]
        p2 = pts[(i + 1) % n]
        p3 = pts[(i + 2) % n] if closed or i + 2 < n else p2
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        d += f" C{c1[0]:.2f},{c1[1]:.2f} {c2[0]:.2f},{c2[1]:.2f} {p2[0]:.2f},{p2[1]:.2f}"
    if closed:
        d += "Z"
    return d


def blob(cx, cy, r, rnd, n=7, jitter=0.25):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        rr = r * (1 + rnd.uniform(-jitter, jitter))
        pts.append((cx + rr * math.cos(a), cy + rr * 0.85 * math.sin(a)))
    return smooth_path(pts, closed=True)


def button_face(d, w, h, color, pressed, rx=None, inset=2, shine=0.35):
    """A rounded button: a lighter top, a darker lip below; pressed sinks into its lip."""
    rx = h * 0.3 if rx is None else rx
    lip = max(2.0, h * 0.08)
    dark = shade(color, -0.35)
    if pressed:
        face = shade(color, -0.18)
        top = shade(color, -0.05)
        g = d.vgrad([(0, top), (1, face)])
        body = rect(inset, inset + lip, w - 2 * inset, h - 2 * inset - lip, g, rx, outline(color), 2)
        body += rect(inset + 4, inset + lip + 2, w - 2 * inset - 8, 3, shade(color, -0.35), 1.5, extra='opacity="0.35"')
        return body
    g = d.vgrad([(0, shade(color, shine)), (0.5, color), (1, shade(color, -0.08))])
    body = rect(inset, inset + lip, w - 2 * inset, h - 2 * inset - lip, dark, rx)
    body += rect(inset, inset, w - 2 * inset, h - 2 * inset - lip, g, rx, outline(color), 2)
    body += rect(inset + rx * 0.5, inset + 3, w - 2 * inset - rx, (h - 2 * inset - lip) * 0.28, "#ffffff", (h * 0.1),
                 extra=f'opacity="{shine}"')
    return body


def coin(cx, cy, r, d):
    g = d.rgrad([(0, "#fff3b0"), (0.6, GOLD), (1, GOLD_DARK)], cx=0.4, cy=0.35, r=0.7)
    s = circle(cx, cy, r, g, "#b36b00", max(1.2, r * 0.09))
    s += circle(cx, cy, r * 0.7, "none", "#e0a100", max(1, r * 0.08))
    s += text(cx, cy + r * 0.32, "$", r * 0.95, "#c27c00")
    return s


def coin_stack(cx, cy, r, d):
    s = ""
    for i, (dx, dy) in enumerate([(-0.55, 0.25), (0.55, 0.25), (0, -0.15)]):
        s += coin(cx + dx * r, cy + dy * r, r * 0.75, d)
    return s
