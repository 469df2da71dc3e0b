#include "engine/backend/Renderer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <unistd.h>
#include <unordered_map>

#include "engine/backend/RenderContext.h"
#include "engine/backend/TextLayout.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

constexpr double kEps = 1e-9;
// A text texture not drawn for this many frames is freed (a counter changing every frame
// would otherwise keep every value it showed).
constexpr std::uint64_t kTextIdleFrames = 90;
// Offscreen renders (masks, saved images) larger than this are refused rather than allocated.
constexpr long long kMaxOffscreenPixels = 4096LL * 4096LL;
// A window whose picture has not changed is still drawn this often (frames).
constexpr int kRedrawAtLeastEvery = 30;

struct TexEntry {
  SDL_Texture* tex = nullptr;
  int generation = 0;
};

struct TextEntry {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
  std::uint64_t lastUsed = 0;
};

struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelBox&) const = default;
};

// A mask's coverage (0-255 per pixel of its box), kept while the mask stays where it is: a photo
// dragged under a fixed mask re-renders only the photo.
struct MaskCoverage {
  const ImageInfo* info = nullptr;
  int generation = 0;
  Affine toPixel;
  PixelBox box;
  std::vector<std::uint8_t> cover;
  std::uint64_t lastUsed = 0;
};

// Whether an accelerated renderer draws through OpenGL on a CPU rasteriser (Mesa's llvmpipe and
// the like), which is what a machine without a GPU driver gets: its worker threads kept a
// windowed simulator busy on several cores while nothing moved.
bool drawsOnCpuGl(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::string(info.name).rfind("opengl", 0) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
  if (!name) return false;
  std::string gl(reinterpret_cast<const char*>(name));
  std::transform(gl.begin(), gl.end(), gl.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* cpu : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "lavapipe"})
    if (gl.find(cpu) != std::string::npos) return true;
  return false;
}

bool sameAffine(const Affine& p, const Affine& q) {
  return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.tx == q.tx && p.ty == q.ty;
}

SDL_Color toSdl(Color c, double alpha) {
  return {c.r, c.g, c.b, static_cast<Uint8>(std::clamp(c.a * alpha, 0.0, 255.0) + 0.5)};
}

Rect pixelBoundsOf(const Affine& m, Rect r) { return m.mapRect(r); }

// Outline of a rounded rectangle, clockwise, with the same number of points for any radius so
// that an inner and an outer outline pair up into a stroke.
std::vector<Point> roundedOutline(Rect r, double radius, int segments) {
  radius = std::clamp(radius, 0.0, std::min(r.w, r.h) / 2);
  std::vector<Point> out;
  out.reserve(4 * (segments + 1));
  const Point centres[4] = {{r.right() - radius, r.y + radius},
                            {r.right() - radius, r.bottom() - radius},
                            {r.x + radius, r.bottom() - radius},
                            {r.x + radius, r.y + radius}};
  for (int k = 0; k < 4; ++k) {
    const double a0 = -std::numbers::pi / 2 + k * std::numbers::pi / 2;
    for (int s = 0; s <= segments; ++s) {
      const double a = a0 + (std::numbers::pi / 2) * s / segments;
      out.push_back({centres[k].x + radius * std::cos(a), centres[k].y + radius * std::sin(a)});
    }
  }
  return out;
}

std::uint32_t lumaAlpha(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  // Brightness times the mask's own opacity: white shows, black or clear hides.
  const std::uint32_t luma = (r * 77 + g * 150 + b * 29) >> 8;
  return luma * a / 255;
}

}  // namespace

struct RenderContext::Impl {
  SDL_Renderer* r = nullptr;
  Assets* assets = nullptr;
  const ContentArea* content = nullptr;
  Affine contentToPixel;
  int targetW = 0, targetH = 0;        // size of the current render target
  std::vector<SDL_Rect> clips;         // pixel clip boxes, innermost last
  std::unordered_map<const ImageInfo*, TexEntry> images;
  std::unordered_map<std::string, TextEntry> texts;
  // Keyed by group; an entry is used only when mask, placement and box all match, so an entry
  // left by a freed group is never wrong, merely idle until evicted.
  std::unordered_map<const Group*, MaskCoverage> masks;
  SDL_Texture* placeholder = nullptr;
  RenderStats stats;
  // While recording, the drawing calls only add what they would draw to `sig` (see renderFrame).
  bool recording = false;
  std::uint64_t sig = 0;

  void note(const void* p, std::size_t n) {  // FNV-1a
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) sig = (sig ^ b[i]) * 0x100000001b3ull;
  }
  void note(double v) { note(&v, sizeof v); }
  void note(int v) { note(&v, sizeof v); }
  void note(const void* ptr) { note(&ptr, sizeof ptr); }
  void note(Color c) { note(&c.r, 1); note(&c.g, 1); note(&c.b, 1); note(&c.a, 1); }
  void note(Rect r) { note(r.x); note(r.y); note(r.w); note(r.h); }
  void note(const Affine& m) { note(m.a); note(m.b); note(m.c); note(m.d); note(m.tx); note(m.ty); }
  void note(const std::string& s) { note(static_cast<int>(s.size())); note(s.data(), s.size()); }

  // Textures belong to the SDL renderer: freed before it goes.
  void releaseTextures() {
    for (auto& [k, e] : images) if (e.tex) SDL_DestroyTexture(e.tex);
    for (auto& [k, e] : texts) if (e.tex) SDL_DestroyTexture(e.tex);
    if (placeholder) SDL_DestroyTexture(placeholder);
    images.clear();
    texts.clear();
    masks.clear();
    placeholder = nullptr;
  }

  SDL_Texture* placeholderTexture() {
    if (placeholder) return placeholder;
    // Magenta and grey squares: a missing picture must be seen, not silently blank.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool odd = ((x / 8) + (y / 8)) % 2;
        static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = odd ? 0xFFFF00FFu : 0xFF808080u;
      }
    placeholder = SDL_CreateTextureFromSurface(r, s);
    SDL_FreeSurface(s);
    return placeholder;
  }

  SDL_Texture* imageTexture(ImageInfo& info) {
    if (!info.found) return placeholderTexture();
    TexEntry& e = images[&info];
    if (e.tex && e.generation == info.generation) return e.tex;
    if (e.tex) SDL_DestroyTexture(e.tex);
    e.tex = nullptr;
    if (std::shared_ptr<SDL_Surface> s = assets->surface(info)) {
      e.tex = SDL_CreateTextureFromSurface(r, s.get());
      ++stats.imageLoads;
      // The texture holds the pixels now; the decoded copy would only double the memory.
      if (e.tex) info.surface.reset();
    }
    e.generation = info.generation;
    return e.tex ? e.tex : placeholderTexture();
  }

  // Any affine: axis-aligned quads go through the blitter, the rest through triangles.
  void drawTexture(SDL_Texture* tex, const Affine& toContent, Rect local, SDL_Color mod,
                   SDL_BlendMode blend) {
    if (!tex || mod.a == 0) return;
    const Affine m = contentToPixel * toContent;
    SDL_SetTextureBlendMode(tex, blend);
    if (std::abs(m.b) < kEps && std::abs(m.c) < kEps) {
      SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
      SDL_SetTextureAlphaMod(tex, mod.a);
      const double x0 = m.a * local.x + m.tx, y0 = m.d * local.y + m.ty;
      const double w = m.a * local.w, h = m.d * local.h;
      const SDL_FRect dst{static_cast<float>(std::min(x0, x0 + w)),
                          static_cast<float>(std::min(y0, y0 + h)),
                          static_cast<float>(std::abs(w)), static_cast<float>(std::abs(h))};
      const int flip = (w < 0 ? SDL_FLIP_HORIZONTAL : 0) | (h < 0 ? SDL_FLIP_VERTICAL : 0);
      if (flip)
        SDL_RenderCopyExF(r, tex, nullptr, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
      else
        SDL_RenderCopyF(r, tex, nullptr, &dst);
      return;
    }
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
    const Point p[4] = {m.apply({local.x, local.y}), m.apply({local.right(), local.y}),
                        m.apply({local.right(), local.bottom()}), m.apply({local.x, local.bottom()})};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i)
      v[i] = {{static_cast<float>(p[i].x), static_cast<float>(p[i].y)}, mod, {uv[i][0], uv[i][1]}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, tex, v, 4, idx, 6);
  }

  void fillPolygon(const std::vector<Point>& pts, SDL_Color c) {
    if (pts.size() < 3 || c.a == 0) return;
    std::vector<SDL_Vertex> v;
    v.reserve(pts.size());
    for (const Point& p : pts)
      v.push_back({{static_cast<float>(p.x), static_cast<float>(p.y)}, c, {0, 0}});
    std::vector<int> idx;
    idx.reserve(3 * pts.size());
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
      idx.push_back(0);
      idx.push_back(static_cast<int>(i));
      idx.push_back(static_cast<int>(i + 1));
    }
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
  }

  void fillRing(const std::vector<Point>& outer, const std::vector<Point>& inner, SDL_Color c) {
    if (outer.size() != inner.size() || outer.size() < 3 || c.a == 0) return;
    const int n = static_cast<int>(outer.size());
    std::vector<SDL_Vertex> v;
    v.reserve(2 * n);
    for (const Point& p : outer) v.push_back({{float(p.x), float(p.y)}, c, {0, 0}});
    for (const Point& p : inner) v.push_back({{float(p.x), float(p.y)}, c, {0, 0}});
    std::vector<int> idx;
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      idx.insert(idx.end(), {i, j, n + i, j, n + j, n + i});
    }
    SDL_RenderGeometry(r, nullptr, v.data(), 2 * n, idx.data(), static_cast<int>(idx.size()));
  }

  std::string textKey(const Text& t) const {
    const TextOptions& o = t.options();
    std::string k = o.font;
    k += '\x1f';
    k += std::to_string(o.size) + '\x1f' + std::to_string(o.width) + '\x1f' +
         std::to_string(o.height) + '\x1f' + std::to_string(static_cast<int>(o.align)) + '\x1f';
    k += o.text;
    return k;
  }

  void applyClip() {
    if (clips.empty()) {
      SDL_RenderSetClipRect(r, nullptr);
    } else {
      const SDL_Rect& c = clips.back();
      SDL_RenderSetClipRect(r, &c);
    }
  }

  // Renders into an offscreen box of pixels and reads back ARGB pixels. `draw` runs with the
  // content-to-pixel map moved so that `box` is the target's origin.
  template <class F>
  std::vector<std::uint32_t> offscreen(const PixelBox& box, F&& draw) {
    std::vector<std::uint32_t> px;
    SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                            box.w, box.h);
    if (!target) return px;
    SDL_Texture* prev = SDL_GetRenderTarget(r);
    const Affine savedMap = contentToPixel;
    const int savedW = targetW, savedH = targetH;
    const std::vector<SDL_Rect> savedClips = std::move(clips);
    clips.clear();
    SDL_SetRenderTarget(r, target);
    applyClip();
    contentToPixel = Affine{1, 0, 0, 1, -double(box.x), -double(box.y)} * savedMap;
    targetW = box.w;
    targetH = box.h;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    SDL_RenderClear(r);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    draw();
    px.resize(static_cast<std::size_t>(box.w) * box.h);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), box.w * 4) != 0)
      px.clear();
    SDL_SetRenderTarget(r, prev);
    SDL_DestroyTexture(target);
    contentToPixel = savedMap;
    targetW = savedW;
    targetH = savedH;
    clips = savedClips;
    applyClip();
    return px;
  }
};

void RenderContext::drawChild(const DisplayObject& child, const Affine& parentToContent,
                              double parentAlpha) {
  if (!child.isVisible || child.isRemoved()) return;
  const double a = parentAlpha * child.alpha;
  if (a <= 0) return;
  child.render(*this, parentToContent * child.localTransform(), a);
}

void RenderContext::drawChildren(const Group& g, const Affine& toContent, double alpha) {
  // Index loop: a child's render never changes the list, but it stays valid if one did.
  for (std::size_t i = 0; i < g.numChildren(); ++i) drawChild(g.child(i), toContent, alpha);
}

void RenderContext::drawImage(ImageInfo& info, const Affine& toContent, Rect local, double alpha,
                              Color tint) {
  if (impl_.recording) {
    impl_.note('I'); impl_.note(&info); impl_.note(info.generation); impl_.note(toContent);
    impl_.note(local); impl_.note(alpha); impl_.note(tint);
    return;
  }
  impl_.drawTexture(impl_.imageTexture(info), toContent, local, toSdl(tint, alpha),
                    SDL_BLENDMODE_BLEND);
}

void RenderContext::drawText(const Text& text, const Affine& toContent, double alpha) {
  if (text.text().empty()) return;
  if (impl_.recording) {
    impl_.note('T'); impl_.note(impl_.textKey(text)); impl_.note(text.options().color);
    impl_.note(toContent); impl_.note(alpha); impl_.note(text.localBounds());
    return;
  }
  const std::string key = impl_.textKey(text);
  auto [it, fresh] = impl_.texts.try_emplace(key);
  TextEntry& e = it->second;
  e.lastUsed = impl_.stats.frames;
  if (fresh) {
    // A text that cannot be drawn (no font, too big for a texture) stays an empty entry, so it
    // is not rasterised again every frame.
    SDL_Surface* s = renderText(impl_.assets->fonts(), text.options(), impl_.content->pixelScale);
    ++impl_.stats.textRenders;
    if (s) {
      e.tex = SDL_CreateTextureFromSurface(impl_.r, s);
      e.w = s->w;
      e.h = s->h;
      if (!e.tex)
        impl_.assets->console().reportOnce("text-texture:" + key,
                                           "cannot draw a text of " + std::to_string(s->w) + " x " +
                                               std::to_string(s->h) + " pixels: " + SDL_GetError());
      SDL_FreeSurface(s);
    }
  }
  if (!e.tex) return;
  const Rect box = text.localBounds();
  impl_.drawTexture(e.tex, toContent, {0, 0, box.w, box.h}, toSdl(text.options().color, alpha),
                    SDL_BLENDMODE_BLEND);
}

void RenderContext::drawShape(const Affine& toContent, Rect local, double cornerRadius, Color fill,
                              Color stroke, double strokeWidth, double alpha) {
  if (impl_.recording) {
    impl_.note('S'); impl_.note(toContent); impl_.note(local); impl_.note(cornerRadius);
    impl_.note(fill); impl_.note(stroke); impl_.note(strokeWidth); impl_.note(alpha);
    return;
  }
  const Affine m = impl_.contentToPixel * toContent;
  const SDL_Color f = toSdl(fill, alpha), s = toSdl(stroke, alpha);
  SDL_SetRenderDrawBlendMode(impl_.r, SDL_BLENDMODE_BLEND);
  const bool axisAligned = std::abs(m.b) < kEps && std::abs(m.c) < kEps;
  if (axisAligned && cornerRadius <= 0 && f.a > 0) {
    const Rect p = pixelBoundsOf(m, local);
    const SDL_FRect fr{float(p.x), float(p.y), float(p.w), float(p.h)};
    SDL_SetRenderDrawColor(impl_.r, f.r, f.g, f.b, f.a);
    SDL_RenderFillRectF(impl_.r, &fr);
  } else if (f.a > 0) {
    const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    const int segs = std::clamp(static_cast<int>(cornerRadius * scale / 2), 2, 24);
    std::vector<Point> pts = roundedOutline(local, cornerRadius, segs);
    for (Point& p : pts) p = m.apply(p);
    impl_.fillPolygon(pts, f);
  }
  if (strokeWidth > 0 && s.a > 0) {
    const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    const int segs = std::clamp(static_cast<int>((cornerRadius + strokeWidth) * scale / 2), 2, 24);
    const double h = strokeWidth / 2;
    std::vector<Point> outer = roundedOutline({local.x - h, local.y - h, local.w + strokeWidth,
                                               local.h + strokeWidth}, cornerRadius + h, segs);
    std::vector<Point> inner = roundedOutline(
        {local.x + h, local.y + h, std::max(0.0, local.w - strokeWidth),
         std::max(0.0, local.h - strokeWidth)}, std::max(0.0, cornerRadius - h), segs);
    for (Point& p : outer) p = m.apply(p);
    for (Point& p : inner) p = m.apply(p);
    impl_.fillRing(outer, inner, s);
  }
}

void RenderContext::drawSprites(ImageInfo& texture, const Affine& toContent,
                                const std::vector<Sprite>& sprites, bool additive, double alpha) {
  if (impl_.recording) {
    impl_.note('P'); impl_.note(&texture); impl_.note(texture.generation); impl_.note(toContent);
    impl_.note(additive ? 1 : 0); impl_.note(alpha);
    for (const Sprite& sp : sprites) {
      impl_.note(sp.center.x); impl_.note(sp.center.y); impl_.note(sp.size);
      impl_.note(sp.rotation); impl_.note(sp.color);
    }
    return;
  }
  SDL_Texture* tex = impl_.imageTexture(texture);
  const SDL_BlendMode blend = additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  for (const Sprite& sp : sprites) {
    const double rad = sp.rotation * std::numbers::pi / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const Affine local{cs, sn, -sn, cs, sp.center.x, sp.center.y};
    const double h = sp.size / 2;
    impl_.drawTexture(tex, toContent * local, {-h, -h, sp.size, sp.size}, toSdl(sp.color, alpha),
                      blend);
  }
}

void RenderContext::drawMasked(const Group& g, const Image& mask, const Affine& toContent,
                               double alpha) {
  if (impl_.recording) {
    impl_.note('M'); impl_.note(&mask.info()); impl_.note(mask.info().generation);
    impl_.note(toContent); impl_.note(mask.localTransform()); impl_.note(mask.localBounds());
    impl_.note(alpha);
    drawChildren(g, toContent, alpha);
    impl_.note('m');
    return;
  }
  const Affine maskToContent = toContent * mask.localTransform();
  const Rect mb = pixelBoundsOf(impl_.contentToPixel * maskToContent, mask.localBounds());
  PixelBox box;
  box.x = std::max(0, static_cast<int>(std::floor(mb.x)));
  box.y = std::max(0, static_cast<int>(std::floor(mb.y)));
  box.w = std::min(impl_.targetW, static_cast<int>(std::ceil(mb.right()))) - box.x;
  box.h = std::min(impl_.targetH, static_cast<int>(std::ceil(mb.bottom()))) - box.y;
  if (box.w <= 0 || box.h <= 0 || static_cast<long long>(box.w) * box.h > kMaxOffscreenPixels)
    return;
  ImageInfo& info = const_cast<ImageInfo&>(mask.info());
  const Affine maskToPixel = impl_.contentToPixel * maskToContent;
  MaskCoverage& mc = impl_.masks[&g];
  mc.lastUsed = impl_.stats.frames;
  if (mc.info != &info || mc.generation != info.generation || !(mc.box == box) ||
      !sameAffine(mc.toPixel, maskToPixel) || mc.cover.empty()) {
    const std::vector<std::uint32_t> m = impl_.offscreen(box, [&] {
      impl_.drawTexture(impl_.imageTexture(info), maskToContent, mask.localBounds(),
                        {255, 255, 255, 255}, SDL_BLENDMODE_BLEND);
    });
    mc.cover.resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) mc.cover[i] = static_cast<std::uint8_t>(lumaAlpha(m[i]));
    mc.info = &info;
    mc.generation = info.generation;
    mc.box = box;
    mc.toPixel = maskToPixel;
  }
  std::vector<std::uint32_t> content = impl_.offscreen(box, [&] { drawChildren(g, toContent, alpha); });
  if (content.empty() || mc.cover.size() != content.size()) return;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const std::uint32_t c = content[i];
    const std::uint32_t a = c >> 24;
    if (a == 0) continue;
    if (a == 255) {  // opaque, the usual case: only the mask's cover to apply
      content[i] = (static_cast<std::uint32_t>(mc.cover[i]) << 24) | (c & 0xFFFFFF);
      continue;
    }
    // The offscreen pixels were blended onto clear black: undo that before re-blending.
    const std::uint32_t inv = (255u << 16) / a;
    auto un = [inv](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * inv) >> 16); };
    const std::uint32_t na = a * mc.cover[i] / 255;
    content[i] = (na << 24) | (un((c >> 16) & 255) << 16) | (un((c >> 8) & 255) << 8) | un(c & 255);
  }
  SDL_Texture* layer = SDL_CreateTexture(impl_.r, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STATIC, box.w, box.h);
  if (!layer) return;
  SDL_UpdateTexture(layer, nullptr, content.data(), box.w * 4);
  SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_BLEND);
  const SDL_Rect dst{box.x, box.y, box.w, box.h};
  SDL_RenderCopy(impl_.r, layer, nullptr, &dst);
  // The copy is queued; flush before the texture goes.
  SDL_RenderFlush(impl_.r);
  SDL_DestroyTexture(layer);
}

void RenderContext::pushClip(const Affine& toContent, Rect local) {
  if (impl_.recording) {
    impl_.note('C'); impl_.note(toContent); impl_.note(local);
    return;
  }
  const Rect p = pixelBoundsOf(impl_.contentToPixel * toContent, local);
  SDL_Rect c{static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)),
             static_cast<int>(std::ceil(p.w)), static_cast<int>(std::ceil(p.h))};
  if (!impl_.clips.empty()) {
    SDL_Rect out;
    if (!SDL_IntersectRect(&impl_.clips.back(), &c, &out)) out = {c.x, c.y, 0, 0};
    c = out;
  }
  impl_.clips.push_back(c);
  impl_.applyClip();
}

void RenderContext::popClip() {
  if (impl_.recording) {
    impl_.note('c');
    return;
  }
  if (!impl_.clips.empty()) impl_.clips.pop_back();
  impl_.applyClip();
}

// ---------------------------------------------------------------------------------------------

struct Renderer::Impl {
  RendererConfig config;
  std::string error;
  Assets* assets = nullptr;
  const ContentArea* content = nullptr;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;     // headless screen
  SDL_Texture* screen = nullptr;      // windowed: the device screen, scaled into the window
  bool videoInited = false;
  RenderContext::Impl rc;
  bool shown = false;             // windowed: a frame has been drawn
  std::uint64_t shownSig = 0;     // what it drew
  int unchangedFrames = 0;        // frames since, not drawn since nothing changed

  ~Impl() {
    rc.releaseTextures();
    if (screen) SDL_DestroyTexture(screen);
    if (rc.r) SDL_DestroyRenderer(rc.r);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
    if (videoInited) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  SDL_Rect windowFit() const {
    int ww = config.pixelWidth, wh = config.pixelHeight;
    if (rc.r) SDL_GetRendererOutputSize(rc.r, &ww, &wh);
    const double s = std::min(double(ww) / config.pixelWidth, double(wh) / config.pixelHeight);
    const int w = static_cast<int>(config.pixelWidth * s), h = static_cast<int>(config.pixelHeight * s);
    return {(ww - w) / 2, (wh - h) / 2, w, h};
  }

  bool writeSurface(SDL_Surface* s, const std::filesystem::path& path, bool jpeg, int quality) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // Written beside the target and renamed, so a reader never sees half a picture.
    const std::filesystem::path tmp =
        path.string() + ".tmp-" + std::to_string(static_cast<long>(::getpid()));
    const int rc2 = jpeg ? IMG_SaveJPG(s, tmp.c_str(), std::clamp(quality, 0, 100))
                         : IMG_SavePNG(s, tmp.c_str());
    if (rc2 != 0) {
      assets->console().print("cannot write " + path.string() + ": " + IMG_GetError());
      std::filesystem::remove(tmp, ec);
      return false;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
      assets->console().print("cannot write " + path.string() + ": " + ec.message());
      std::filesystem::remove(tmp, ec);
      return false;
    }
    return true;
  }
};

Renderer::Renderer(Assets& assets, const ContentArea& content, RendererConfig config)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.config = std::move(config);
  m.assets = &assets;
  m.content = &content;
  m.rc.assets = &assets;
  m.rc.content = &content;
  const int pw = std::max(1, m.config.pixelWidth), ph = std::max(1, m.config.pixelHeight);
  m.config.pixelWidth = pw;
  m.config.pixelHeight = ph;
  // Naming a driver (SDL_RENDER_DRIVER) otherwise turns batching off.
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  if (m.config.headless) {
    m.surface = SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_ARGB8888);
    if (m.surface) m.rc.r = SDL_CreateSoftwareRenderer(m.surface);
  } else {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        m.error = std::string("no video: ") + SDL_GetError();
        return;
      }
      m.videoInited = true;
    }
    int ww = m.config.windowWidth, wh = m.config.windowHeight;
    if (ww <= 0 || wh <= 0) {
      // The device at full size when it fits in most of the desktop, scaled down otherwise.
      SDL_Rect usable{0, 0, pw, ph};
      SDL_GetDisplayUsableBounds(0, &usable);
      const double s = std::min({1.0, 0.9 * usable.w / pw, 0.9 * usable.h / ph});
      ww = std::max(1, static_cast<int>(pw * s));
      wh = std::max(1, static_cast<int>(ph * s));
    }
    m.window = SDL_CreateWindow(m.config.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, ww, wh, SDL_WINDOW_RESIZABLE);
    if (m.window) {
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
      m.rc.r = SDL_CreateRenderer(m.window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
      // Unless a driver was asked for by name, GL emulated on the CPU gives way to SDL's own
      // software renderer: same pixels, a fraction of the processor time.
      if (m.rc.r && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && drawsOnCpuGl(m.rc.r)) {
        SDL_DestroyRenderer(m.rc.r);
        m.rc.r = nullptr;
      }
      if (!m.rc.r) {
        // The window's pixels then go straight to the display rather than through GL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        m.rc.r = SDL_CreateRenderer(m.window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
      }
      if (m.rc.r)
        m.screen = SDL_CreateTexture(m.rc.r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
    }
  }
  if (!m.rc.r || (!m.config.headless && !m.screen)) {
    m.error = std::string("cannot create the renderer: ") + SDL_GetError();
    return;
  }
  m.rc.targetW = pw;
  m.rc.targetH = ph;
  SDL_SetRenderDrawBlendMode(m.rc.r, SDL_BLENDMODE_BLEND);
}

Renderer::~Renderer() = default;

bool Renderer::ok() const { return impl_->rc.r != nullptr && impl_->error.empty(); }
const std::string& Renderer::error() const { return impl_->error; }
const RendererConfig& Renderer::config() const { return impl_->config; }

void Renderer::renderFrame(const Group& root) {
  renderFrame(std::vector<const DisplayObject*>{&root});
}

void Renderer::renderFrame(const std::vector<const DisplayObject*>& layers) {
  Impl& m = *impl_;
  if (!ok()) return;
  SDL_Renderer* r = m.rc.r;
  if (m.window) {
    // A window shows the last frame until told otherwise: a frame that would draw exactly what
    // it shows is skipped, so an idle screen costs next to nothing. Drawing it now and then
    // anyway repairs whatever the desktop may have done to the window.
    m.rc.recording = true;
    m.rc.sig = 0xcbf29ce484222325ull;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    m.rc.note(ow);
    m.rc.note(oh);
    m.rc.note(m.config.clearColor);
    m.rc.contentToPixel = {m.content->pixelScale, 0, 0, m.content->pixelScale, m.content->offsetX,
                           m.content->offsetY};
    m.rc.note(m.rc.contentToPixel);
    RenderContext rec(m.rc);
    for (const DisplayObject* layer : layers) {
      if (!layer || !layer->isVisible || layer->alpha <= 0) continue;
      layer->render(rec, layer->contentTransform(), layer->alpha);
    }
    m.rc.recording = false;
    if (m.shown && m.rc.sig == m.shownSig && m.unchangedFrames < kRedrawAtLeastEvery) {
      ++m.unchangedFrames;
      return;
    }
    m.shown = true;
    m.shownSig = m.rc.sig;
    m.unchangedFrames = 0;
  }
  ++m.rc.stats.frames;
  if (m.screen) SDL_SetRenderTarget(r, m.screen);
  m.rc.clips.clear();
  m.rc.applyClip();
  const Color bg = m.config.clearColor;
  SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, bg.a);
  SDL_RenderClear(r);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  m.rc.contentToPixel = {m.content->pixelScale, 0, 0, m.content->pixelScale, m.content->offsetX,
                         m.content->offsetY};
  m.rc.targetW = m.config.pixelWidth;
  m.rc.targetH = m.config.pixelHeight;
  RenderContext rc(m.rc);
  for (const DisplayObject* layer : layers) {
    if (!layer || !layer->isVisible || layer->alpha <= 0) continue;
    layer->render(rc, layer->contentTransform(), layer->alpha);
  }
  if (m.screen) {
    SDL_SetRenderTarget(r, nullptr);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const SDL_Rect fit = m.windowFit();
    SDL_RenderCopy(r, m.screen, nullptr, &fit);
  }
  SDL_RenderPresent(r);
  // Texts not shown for a while give their textures back.
  const std::uint64_t now = m.rc.stats.frames;
  std::erase_if(m.rc.texts, [now](auto& kv) {
    if (now - kv.second.lastUsed <= kTextIdleFrames) return false;
    if (kv.second.tex) SDL_DestroyTexture(kv.second.tex);
    return true;
  });
  std::erase_if(m.rc.masks, [now](auto& kv) { return now - kv.second.lastUsed > kTextIdleFrames; });
}

Pixels Renderer::readFrame() {
  Impl& m = *impl_;
  Pixels out;
  if (!ok()) return out;
  out.width = m.config.pixelWidth;
  out.height = m.config.pixelHeight;
  std::vector<std::uint32_t> raw(static_cast<std::size_t>(out.width) * out.height);
  SDL_Texture* prev = SDL_GetRenderTarget(m.rc.r);
  if (m.screen) SDL_SetRenderTarget(m.rc.r, m.screen);
  const int rc2 = SDL_RenderReadPixels(m.rc.r, nullptr, SDL_PIXELFORMAT_ARGB8888, raw.data(),
                                       out.width * 4);
  if (m.screen) SDL_SetRenderTarget(m.rc.r, prev);
  if (rc2 != 0) return {};
  out.data.reserve(raw.size());
  for (std::uint32_t p : raw)
    out.data.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                        static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
  return out;
}

bool Renderer::savePng(const std::filesystem::path& path) {
  Impl& m = *impl_;
  const Pixels px = readFrame();
  if (px.data.empty()) {
    if (m.assets) m.assets->console().print("cannot read the screen for " + path.string());
    return false;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, px.width, px.height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  for (int y = 0; y < px.height; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < px.width; ++x) {
      const Color c = px.at(x, y);
      row[4 * x] = c.r; row[4 * x + 1] = c.g; row[4 * x + 2] = c.b;
      row[4 * x + 3] = 255;  // the screen is opaque
    }
  }
  const bool ok2 = m.writeSurface(s, path, false, 0);
  SDL_FreeSurface(s);
  return ok2;
}

bool Renderer::saveImage(const DisplayObject& object, const std::filesystem::path& path,
                         int quality) {
  Impl& m = *impl_;
  if (!ok()) return false;
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool jpeg = ext != ".png";
  const double ps = m.content->pixelScale;
  const Rect cb = object.contentBounds();
  PixelBox box;
  box.w = static_cast<int>(std::ceil(cb.w * ps - 1e-6));
  box.h = static_cast<int>(std::ceil(cb.h * ps - 1e-6));
  if (box.w <= 0 || box.h <= 0 || static_cast<long long>(box.w) * box.h > kMaxOffscreenPixels) {
    m.assets->console().print("nothing to render into " + path.string());
    return false;
  }
  // The object alone, as it would appear on screen, with its box at the image's origin.
  const Affine savedMap = m.rc.contentToPixel;
  m.rc.contentToPixel = {ps, 0, 0, ps, -cb.x * ps, -cb.y * ps};
  RenderContext rc(m.rc);
  // Drawn even when it or an ancestor is hidden: capturing what is kept out of sight is the point.
  const std::vector<std::uint32_t> px =
      m.rc.offscreen(box, [&] { object.render(rc, object.contentTransform(), object.alpha); });
  m.rc.contentToPixel = savedMap;
  if (px.empty()) {
    m.assets->console().print("cannot render into " + path.string());
    return false;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, box.w, box.h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  for (int y = 0; y < box.h; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < box.w; ++x) {
      const std::uint32_t p = px[static_cast<std::size_t>(y) * box.w + x];
      std::uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      // Pixels were blended onto clear black: that is the JPEG's look over black; a PNG keeps
      // its transparency with the colours restored.
      if (!jpeg && a > 0) {
        r = std::min<std::uint32_t>(255, r * 255 / a);
        g = std::min<std::uint32_t>(255, g * 255 / a);
        b = std::min<std::uint32_t>(255, b * 255 / a);
      }
      row[4 * x] = r; row[4 * x + 1] = g; row[4 * x + 2] = b;
      row[4 * x + 3] = jpeg ? 255 : a;
    }
  }
  const bool ok2 = m.writeSurface(s, path, jpeg, quality);
  SDL_FreeSurface(s);
  return ok2;
}

bool Renderer::saveJpeg(const DisplayObject& object, const std::filesystem::path& path,
                        int quality) {
  return saveImage(object, path, quality);
}

Point Renderer::windowToContent(int wx, int wy) const {
  const Impl& m = *impl_;
  double dx = wx, dy = wy;
  if (m.window) {
    // Mouse coordinates are window points; the fit is in output pixels.
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(m.window, &ww, &wh);
    SDL_GetRendererOutputSize(m.rc.r, &ow, &oh);
    const double sx = double(ow) / std::max(1, ww), sy = double(oh) / std::max(1, wh);
    const SDL_Rect fit = m.windowFit();
    dx = (wx * sx - fit.x) * m.config.pixelWidth / std::max(1, fit.w);
    dy = (wy * sy - fit.y) * m.config.pixelHeight / std::max(1, fit.h);
  }
  return {(dx - m.content->offsetX) / m.content->pixelScale,
          (dy - m.content->offsetY) / m.content->pixelScale};
}

RenderStats Renderer::stats() const {
  RenderStats st = impl_->rc.stats;
  st.textsCached = impl_->rc.texts.size();
  return st;
}
SDL_Renderer* Renderer::sdl() const { return impl_->rc.r; }
SDL_Window* Renderer::window() const { return impl_->window; }

}  // namespace engine
