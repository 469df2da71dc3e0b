/*
 * Turns colours, affine maps and outlines into SDL render calls. An axis-aligned map goes through
 * place, which rounds it to whole pixels and notes mirroring, and then blit; other maps go to
 * quad, which rotates or draws two triangles. Outlines are filled as triangle lists. The functions
 * keep no data of their own, but colour modulation, blend modes and the clip stay set on the
 * texture or renderer after a call, so each function sets what it relies on or, like the outline
 * fills, uses the renderer's current mode.
 */
#include "SdlDraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::sdl {

namespace {
constexpr double kEps = 1e-9;
}

SDL_Color toSdl(Color c, double alpha) {
  // Clamped before the cast, since a value past 255 would wrap in a Uint8. An alpha of 200 at 0.5
  // gives 100.
  return {c.r, c.g, c.b, static_cast<Uint8>(std::lround(std::clamp(c.a * alpha, 0.0, 255.0)))};
}

bool axisAligned(const Affine& m) { return std::abs(m.b) < kEps && std::abs(m.c) < kEps; }

// Reads only the scale and offset of `m`, so the caller must have checked axisAligned. A left edge
// at 10.4 and a right one at 30.7 give x 10 and width 21, and a neighbour starting at 30.7 begins
// at 31. A negative scale swaps the edges, which sets the flip. A box thinner than a pixel can
// round to nothing, and blit then skips it.
Placement place(const Affine& m, Rect local) {
  const double x0 = m.a * local.x + m.tx, y0 = m.d * local.y + m.ty;
  const double x1 = x0 + m.a * local.w, y1 = y0 + m.d * local.h;
  // Both edges rounded, so that neighbours meet without a gap or an overlap.
  const auto rx0 = std::lround(std::min(x0, x1)), rx1 = std::lround(std::max(x0, x1));
  const auto ry0 = std::lround(std::min(y0, y1)), ry1 = std::lround(std::max(y0, y1));
  Placement p;
  p.dst = {static_cast<int>(rx0), static_cast<int>(ry0), static_cast<int>(rx1 - rx0),
           static_cast<int>(ry1 - ry0)};
  p.flip = static_cast<SDL_RendererFlip>((x1 < x0 ? SDL_FLIP_HORIZONTAL : 0) |
                                         (y1 < y0 ? SDL_FLIP_VERTICAL : 0));
  return p;
}

TexRef makeTexture(SDL_Renderer* r, SDL_Surface* s) {
  if (!s) return {};
  // The surface stays the caller's. If SDL fails, the size is filled in but `tex` is null, which
  // blit and quad both skip.
  return {SDL_CreateTextureFromSurface(r, s), s->w, s->h};
}

void blit(SDL_Renderer* r, const TexRef& t, const Placement& at, SDL_Color mod,
          SDL_BlendMode blend) {
  SDL_Texture* tex = t.tex;
  if (!tex || mod.a == 0 || at.dst.empty()) return;
  SDL_SetTextureBlendMode(tex, blend);
  SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
  SDL_SetTextureAlphaMod(tex, mod.a);
  const SDL_Rect src{0, 0, t.w, t.h};
  const SDL_Rect dst{at.dst.x, at.dst.y, at.dst.w, at.dst.h};
  if (at.flip != SDL_FLIP_NONE)
    SDL_RenderCopyEx(r, tex, &src, &dst, 0, nullptr, at.flip);
  else
    SDL_RenderCopy(r, tex, &src, &dst);
}

void quad(SDL_Renderer* r, const TexRef& t, const Affine& m, Rect local, SDL_Color mod,
          SDL_BlendMode blend) {
  SDL_Texture* tex = t.tex;
  if (!tex || mod.a == 0) return;
  int tw = 1, th = 1;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  // The picture may fill only part of its texture: 100 pixels of a texture 128 wide end at u =
  // 0.78125.
  const float u = float(t.w) / std::max(1, tw), vv = float(t.h) / std::max(1, th);
  SDL_SetTextureBlendMode(tex, blend);
  // Turned without skew or mirror: the blitter's own rotation. SDL 2.26's software triangles
  // read past the texture for some turned pictures at high pixel densities.
  const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
  // The columns of `m` at right angles mean no skew, and a positive determinant means no mirror. A
  // quarter turn at scale 2 (a 0, b 2, c -2, d 0) passes with determinant 4, lengths 2 and an
  // angle of 90 degrees. A map collapsed to zero size fails and goes to the triangles.
  if (std::abs(m.a * m.c + m.b * m.d) < kEps * sx * sy && m.a * m.d - m.b * m.c > 0) {
    SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
    SDL_SetTextureAlphaMod(tex, mod.a);
    const Point centre = m.apply({local.x + local.w / 2, local.y + local.h / 2});
    const double w = local.w * sx, h = local.h * sy;
    const SDL_Rect src{0, 0, t.w, t.h};
    // SDL turns the box about its own centre, so it is laid out unturned around the point where
    // the middle of `local` lands.
    const SDL_FRect dst{static_cast<float>(centre.x - w / 2), static_cast<float>(centre.y - h / 2),
                        static_cast<float>(w), static_cast<float>(h)};
    SDL_RenderCopyExF(r, tex, &src, &dst, std::atan2(m.b, m.a) * 180 / std::numbers::pi, nullptr,
                      SDL_FLIP_NONE);
    return;
  }
  // The tint travels in the vertices on this path, so the texture's own modulation goes back to
  // neutral instead of keeping an earlier call's.
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  const Point p[4] = {m.apply({local.x, local.y}), m.apply({local.right(), local.y}),
                      m.apply({local.right(), local.bottom()}), m.apply({local.x, local.bottom()})};
  const float uv[4][2] = {{0, 0}, {u, 0}, {u, vv}, {0, vv}};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = {{static_cast<float>(p[i].x), static_cast<float>(p[i].y)}, mod, {uv[i][0], uv[i][1]}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(r, tex, v, 4, idx, 6);
}

void fillRect(SDL_Renderer* r, const PixelRect& box, Color c, SDL_BlendMode blend) {
  SDL_SetRenderDrawBlendMode(r, blend);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  const SDL_Rect rc{box.x, box.y, box.w, box.h};
  SDL_RenderFillRect(r, &rc);
  // fillPolygon and fillRing draw without a texture and so blend by this mode; leaving another one
  // here would change how they look.
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}

void fillPolygon(SDL_Renderer* r, const std::vector<Point>& pts, SDL_Color c) {
  if (pts.size() < 3 || c.a == 0) return;
  std::vector<SDL_Vertex> v;
  v.reserve(pts.size());
  for (const Point& p : pts)
    v.push_back({{static_cast<float>(p.x), static_cast<float>(p.y)}, c, {0, 0}});
  std::vector<int> idx;
  idx.reserve(3 * pts.size());
  // A fan from point 0: five points give 0-1-2, 0-2-3 and 0-3-4. This fits outlines whose whole
  // inside can be seen from the first point, as in any convex one.
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    idx.push_back(0);
    idx.push_back(static_cast<int>(i));
    idx.push_back(static_cast<int>(i + 1));
  }
  SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                     static_cast<int>(idx.size()));
}

void fillRing(SDL_Renderer* r, const std::vector<Point>& outer, const std::vector<Point>& inner,
              SDL_Color c) {
  if (outer.size() != inner.size() || outer.size() < 3 || c.a == 0) return;
  const int n = static_cast<int>(outer.size());
  std::vector<SDL_Vertex> v;
  v.reserve(2 * n);
  for (const Point& p : outer) v.push_back({{float(p.x), float(p.y)}, c, {0, 0}});
  for (const Point& p : inner) v.push_back({{float(p.x), float(p.y)}, c, {0, 0}});
  std::vector<int> idx;
  for (int i = 0; i < n; ++i) {
    // Wraps so that the last segment closes the ring. With n = 4 and i = 3, j is 0 and the
    // triangles are 3-0-7 and 0-4-7, inner points being numbered from n.
    const int j = (i + 1) % n;
    idx.insert(idx.end(), {i, j, n + i, j, n + j, n + i});
  }
  SDL_RenderGeometry(r, nullptr, v.data(), 2 * n, idx.data(), static_cast<int>(idx.size()));
}

// `segments` must be at least 1, as it divides the angle, and the rectangle's sides must not be
// negative. A radius of 15 on a 40 x 20 box is cut to 10. At radius 0 each corner point is
// repeated, which keeps the count at 4 * (segments + 1).
std::vector<Point> roundedOutline(Rect r, double radius, int segments) {
  radius = std::clamp(radius, 0.0, std::min(r.w, r.h) / 2);
  std::vector<Point> out;
  out.reserve(4 * (segments + 1));
  const Point centres[4] = {{r.right() - radius, r.y + radius},
                            {r.right() - radius, r.bottom() - radius},
                            {r.x + radius, r.bottom() - radius},
                            {r.x + radius, r.y + radius}};
  for (int k = 0; k < 4; ++k) {
    // With y pointing down, -90 degrees is straight up, so the walk begins at the top of the
    // right-hand upper corner.
    const double a0 = -std::numbers::pi / 2 + k * std::numbers::pi / 2;
    for (int s = 0; s <= segments; ++s) {
      const double a = a0 + (std::numbers::pi / 2) * s / segments;
      out.push_back({centres[k].x + radius * std::cos(a), centres[k].y + radius * std::sin(a)});
    }
  }
  return out;
}

void setClip(SDL_Renderer* r, const PixelRect* clip) {
  if (!clip) {
    SDL_RenderSetClipRect(r, nullptr);
    return;
  }
  const PixelRect& c = *clip;
  // An empty box shuts out all drawing, whereas null lifts the clip; a negative size is therefore
  // brought to 0 and still set.
  const SDL_Rect rc{c.x, c.y, std::max(0, c.w), std::max(0, c.h)};
  SDL_RenderSetClipRect(r, &rc);
}

}  // namespace engine::sdl
