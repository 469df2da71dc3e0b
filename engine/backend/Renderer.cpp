#include "Renderer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <limits>
#include <string>

#include "DrawState.h"
#include "FrameSignature.h"
#include "ImageWriter.h"
#include "Screen.h"
#include "TextureCache.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

// Saved images larger than this are refused rather than allocated.
constexpr long long kMaxOffscreenPixels = 4096LL * 4096LL;
// A mask's coverage not used for this many frames is dropped.
constexpr std::uint64_t kMaskIdleFrames = 90;
// An operation changed in any of this many recent frames is drawn over the backdrop rather
// than kept in it: a picture that changes now and then stays over the backdrop meanwhile.
constexpr std::size_t kChangeWindow = 8;
// The backdrop goes when it has not been drawn from for this many frames.
constexpr int kBackdropIdleFrames = 120;
// Summing a frame up pays off only when some of the screen can be kept. After this many summed
// frames in a row that changed everywhere (everything moving, nothing under it kept), the next
// kUnsummedFrames are drawn whole in one walk without a summary; then frames are summed again to
// see whether that still holds.
constexpr int kWholeStreak = 2;
constexpr int kUnsummedFrames = 15;
constexpr std::size_t kAllOps = std::numeric_limits<std::size_t>::max();

// How many operations at the start of both frames are the same.
std::size_t samePrefix(const FrameSignature& a, const FrameSignature& b) {
  if (a.setup != b.setup) return 0;
  const std::size_t n = std::min(a.ops.size(), b.ops.size());
  std::size_t i = 0;
  while (i < n && a.ops[i].hash == b.ops[i].hash && a.ops[i].box == b.ops[i].box) ++i;
  return i;
}

}  // namespace

std::size_t pictureBudgetFor(int w, int h) {
  const std::size_t screen = static_cast<std::size_t>(std::max(1, w)) * std::max(1, h) * 4;
  return std::clamp<std::size_t>(3 * screen, std::size_t{12} << 20, std::size_t{32} << 20);
}

struct Renderer::Impl {
  Impl(Assets& a, const ContentArea& c, RendererConfig cfg)
      : config(std::move(cfg)),
        assets(a),
        content(c),
        cache(a, config.pictureBudget ? config.pictureBudget
                                      : pictureBudgetFor(config.pixelWidth, config.pixelHeight)) {}
  ~Impl() {  // textures go before the renderer that made them
    dropBackdrop();
    rc.releaseScratch();
    cache.release();
  }

  RendererConfig config;
  std::string error;
  Assets& assets;
  const ContentArea& content;
  std::unique_ptr<Screen> screen;  // declared before the cache: outlives its textures
  TextureCache cache;
  RenderContext::Impl rc;
  FrameSignature shown;  // what the screen holds now
  FrameSignature spare;  // the frame before it, whose vector the next frame records into
  bool haveShown = false;
  std::uint64_t shownOutput = 0;
  int unchangedFrames = 0;  // windowed: frames not drawn since nothing changed
  std::uint64_t frames = 0, pixelsDrawn = 0, backdropPixels = 0;
  // The first operation each recent frame changed (its count of operations when none).
  std::deque<std::size_t> changedFrom;
  SDL_Texture* backdrop = nullptr;  // the bottom operations' pixels, the screen's size
  FrameSignature backdropShows;     // what it holds when haveBackdrop
  FrameSignature backdropNext;      // what it is to hold (the vector kept from frame to frame)
  bool haveBackdrop = false;
  int backdropIdle = 0;
  // This frame's operations below this one are hidden under an opaque picture over the whole
  // screen: not drawn, and their pictures not held for it.
  std::size_t coverOp = 0;
  int wholeStreak = 0;   // summed frames in a row that changed everywhere
  int unsummedLeft = 0;  // frames still to be drawn whole without a summary

  Affine contentMap() const {
    return {content.pixelScale, 0, 0, content.pixelScale, content.offsetX, content.offsetY};
  }
  PixelRect screenBox() const { return {0, 0, config.pixelWidth, config.pixelHeight}; }

  // Walks the layers, drawing the operations numbered [from, to) (all layers' operations in one
  // count, as recorded).
  void walk(const std::vector<const DisplayObject*>& layers, std::size_t from = 0,
            std::size_t to = kAllOps) {
    RenderContext ctx(rc);
    rc.opIndex = 0;
    rc.drawFrom = std::max(from, coverOp);
    rc.drawTo = to;
    for (const DisplayObject* layer : layers) {
      if (!layer || !layer->isVisible || layer->alpha <= 0) continue;
      layer->render(ctx, layer->contentTransform(), layer->alpha);
    }
    rc.drawFrom = 0;
    rc.drawTo = kAllOps;
  }

  // Draws the boxes of the current target again, each alone, with the operations [from, to)
  // that reach it, over the clear colour or, given `under`, over that picture's pixels.
  void repaint(const std::vector<const DisplayObject*>& layers, const std::vector<PixelRect>& boxes,
               std::size_t from, std::size_t to, SDL_Texture* under) {
    SDL_Renderer* r = rc.r;
    const PixelRect whole = screenBox();
    const Color bg = config.clearColor;
    for (const PixelRect& box : boxes) {
      const bool all = box == whole;
      rc.clips.clear();
      rc.repaint = all ? nullptr : &box;
      rc.applyClip();
      if (under) {
        SDL_SetTextureBlendMode(under, SDL_BLENDMODE_NONE);
        const SDL_Rect b{box.x, box.y, box.w, box.h};
        SDL_RenderCopy(r, under, &b, &b);
      } else if (all) {
        SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, bg.a);
        SDL_RenderClear(r);
      } else {
        sdl::fillRect(r, box, bg, SDL_BLENDMODE_NONE);
      }
      SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
      walk(layers, from, to);
    }
    rc.repaint = nullptr;
    rc.clips.clear();
    rc.applyClip();
  }

  // The operations at the bottom of the frame that no recent frame changed go to the backdrop,
  // which is kept up to date like the screen (only its changed boxes drawn again); the screen's
  // changed boxes are then the backdrop's pixels with the rest drawn over them. A small picture
  // moving over a large one costs one copy of its box and itself, not every picture under it.
  // Returns how many operations the backdrop holds now (0: none, draw everything).
  std::size_t prepareBackdrop(const std::vector<const DisplayObject*>& layers,
                              const FrameSignature& next) {
    std::size_t split = std::min(
        changedFrom.empty() ? 0 : *std::min_element(changedFrom.begin(), changedFrom.end()),
        next.ops.size());
    if (split == 0 || !config.partialRedraw) {
      // Everything changed (a new scene): what it held is of no more use, and its memory is
      // better free while the new scene's pictures are made.
      dropBackdrop();
      return 0;
    }
    FrameSignature& under = backdropNext;
    under.setup = next.setup;
    under.ops.assign(next.ops.begin(), next.ops.begin() + static_cast<long>(split));
    const PixelRect whole = screenBox();
    if (!backdrop) {
      backdrop = SDL_CreateTexture(rc.r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   config.pixelWidth, config.pixelHeight);
      haveBackdrop = false;
      if (!backdrop) return 0;
      // Copied one to one; a window's renderer may otherwise filter it.
      SDL_SetTextureScaleMode(backdrop, SDL_ScaleModeNearest);
    }
    const std::vector<PixelRect> boxes =
        haveBackdrop ? repaintBoxes(backdropShows, under, whole) : std::vector{whole};
    if (!boxes.empty()) {
      SDL_Texture* target = SDL_GetRenderTarget(rc.r);
      if (SDL_SetRenderTarget(rc.r, backdrop) != 0) return 0;
      repaint(layers, boxes, 0, split, nullptr);
      SDL_SetRenderTarget(rc.r, target);
      for (const PixelRect& b : boxes) backdropPixels += static_cast<std::uint64_t>(b.area());
    }
    std::swap(backdropShows, under);
    haveBackdrop = true;
    backdropIdle = 0;
    return split;
  }

  void dropBackdrop() {
    if (backdrop) SDL_DestroyTexture(backdrop);
    backdrop = nullptr;
    haveBackdrop = false;
  }

  // A frame drawn whole in one walk with no summary made: the next frame is drawn whole too.
  void drawUnsummed(const std::vector<const DisplayObject*>& layers) {
    haveShown = false;
    changedFrom.push_back(0);
    if (changedFrom.size() > kChangeWindow) changedFrom.pop_front();
    unchangedFrames = 0;
    ++frames;
    screen->beginFrame();
    dropBackdrop();
    rc.noting = true;
    repaint(layers, {screenBox()}, 0, kAllOps, nullptr);
    rc.noting = false;
    cache.commitNotes(0);
    pixelsDrawn += static_cast<std::uint64_t>(screenBox().area());
    screen->present();
  }

  void endFrame() {
    if (backdrop && ++backdropIdle > kBackdropIdleFrames) dropBackdrop();
    const std::uint64_t now = cache.frame();
    std::erase_if(rc.masks, [now](auto& kv) { return now - kv.second.lastUsed > kMaskIdleFrames; });
    if (rc.scratch && now - rc.scratchUsed > kMaskIdleFrames) rc.releaseScratch();
    cache.endFrame();
  }

  bool readArgb(std::vector<std::uint32_t>& px) {
    return screen->read(px, config.pixelWidth, config.pixelHeight);
  }
};

Renderer::Renderer(Assets& assets, const ContentArea& content, RendererConfig config)
    : impl_(std::make_unique<Impl>(assets, content, std::move(config))) {
  Impl& m = *impl_;
  m.config.pixelWidth = std::max(1, m.config.pixelWidth);
  m.config.pixelHeight = std::max(1, m.config.pixelHeight);
  // Naming a driver (SDL_RENDER_DRIVER) otherwise turns batching off.
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  m.screen = m.config.headless
                 ? makeHeadlessScreen(m.config.pixelWidth, m.config.pixelHeight, m.error)
                 : makeWindowScreen(m.config, m.error);
  if (!m.screen) return;
  m.rc.r = m.screen->renderer();
  m.rc.assets = &assets;
  m.rc.content = &content;
  m.rc.cache = &m.cache;
  m.rc.targetW = m.config.pixelWidth;
  m.rc.targetH = m.config.pixelHeight;
  m.cache.attach(m.rc.r);
  SDL_RendererInfo info{};
  m.rc.software = SDL_GetRendererInfo(m.rc.r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  SDL_SetRenderDrawBlendMode(m.rc.r, SDL_BLENDMODE_BLEND);
}

Renderer::~Renderer() = default;

bool Renderer::ok() const { return impl_->screen != nullptr && impl_->error.empty(); }
const std::string& Renderer::error() const { return impl_->error; }
const RendererConfig& Renderer::config() const { return impl_->config; }

void Renderer::renderFrame(const Group& root) {
  renderFrame(std::vector<const DisplayObject*>{&root});
}

void Renderer::renderFrame(const std::vector<const DisplayObject*>& layers) {
  Impl& m = *impl_;
  if (!ok()) return;
  m.rc.contentToPixel = m.contentMap();
  m.rc.targetW = m.config.pixelWidth;
  m.rc.targetH = m.config.pixelHeight;
  const std::uint64_t output = m.screen->outputSignature();
  if (!m.config.partialRedraw || m.unsummedLeft > 0) {
    if (m.unsummedLeft > 0) --m.unsummedLeft;
    m.drawUnsummed(layers);
    m.shownOutput = output;
    m.endFrame();
    return;
  }

  FrameSignature next = std::move(m.spare);
  next.ops.clear();
  OpHash setup;
  setup.add(m.config.pixelWidth);
  setup.add(m.config.pixelHeight);
  setup.add(m.config.clearColor);
  setup.add(m.rc.contentToPixel);
  next.setup = setup.value();
  m.rc.clips.clear();
  m.rc.record = &next;
  m.rc.noting = true;
  m.rc.coverOp = 0;
  m.walk(layers);
  m.rc.noting = false;
  m.rc.record = nullptr;
  m.cache.commitNotes(m.rc.coverOp);
  m.rc.clips.clear();

  const PixelRect whole = m.screenBox();
  const bool windowed = m.screen->window() != nullptr;
  const bool compared = m.haveShown && output == m.shownOutput;
  std::vector<PixelRect> boxes = compared ? repaintBoxes(m.shown, next, whole) : std::vector{whole};
  const std::size_t prefix = m.haveShown ? samePrefix(m.shown, next) : 0;
  if (compared) {
    const bool everywhere = prefix == 0 && boxes.size() == 1 && boxes.front() == whole;
    if (!everywhere) {
      m.wholeStreak = 0;
    } else if (++m.wholeStreak >= kWholeStreak) {
      m.unsummedLeft = kUnsummedFrames;
      m.wholeStreak = kWholeStreak - 1;  // one more such frame after them starts another run
    }
  }
  // A window shows its last frame until told otherwise (its expose events redraw it whole).
  if (windowed && boxes.empty()) ++m.unchangedFrames;
  m.changedFrom.push_back(prefix);
  if (m.changedFrom.size() > kChangeWindow) m.changedFrom.pop_front();
  if (!boxes.empty()) {
    m.unchangedFrames = 0;
    ++m.frames;
    m.screen->beginFrame();
    // Under a cover a box is that picture's pixels and what lies over them: no backdrop.
    m.coverOp = m.rc.coverOp;
    if (m.coverOp > 0) m.dropBackdrop();
    const std::size_t split = m.coverOp > 0 ? 0 : m.prepareBackdrop(layers, next);
    m.repaint(layers, boxes, split, kAllOps, split ? m.backdrop : nullptr);
    m.coverOp = 0;
    for (const PixelRect& b : boxes) m.pixelsDrawn += static_cast<std::uint64_t>(b.area());
    m.screen->present();
  }
  m.spare = std::move(m.shown);
  m.shown = std::move(next);
  m.haveShown = true;
  m.shownOutput = output;
  m.endFrame();
}

void Renderer::invalidate() { impl_->haveShown = false; }

void Renderer::setTime(double nowMs) { impl_->cache.setTime(nowMs); }

Pixels Renderer::readFrame() {
  Impl& m = *impl_;
  Pixels out;
  if (!ok()) return out;
  std::vector<std::uint32_t> raw;
  if (!m.readArgb(raw)) return {};
  out.width = m.config.pixelWidth;
  out.height = m.config.pixelHeight;
  out.data.resize(raw.size());
  // Plain pointers: tests read thousands of frames in unoptimised builds.
  const std::uint32_t* from = raw.data();
  Color* to = out.data.data();
  for (std::size_t i = 0, n = raw.size(); i < n; ++i) {
    const std::uint32_t p = from[i];
    to[i] = {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
             static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)};
  }
  return out;
}

bool Renderer::savePng(const std::filesystem::path& path) {
  Impl& m = *impl_;
  std::vector<std::uint32_t> raw;
  if (!ok() || !m.readArgb(raw)) {
    m.assets.console().print("cannot read the screen for " + path.string());
    return false;
  }
  std::string error;
  // The screen is opaque.
  if (!writeImage(path, m.config.pixelWidth, m.config.pixelHeight, raw.data(), {}, error)) {
    m.assets.console().print("cannot write " + path.string() + ": " + error);
    return false;
  }
  return true;
}

bool Renderer::saveImage(const DisplayObject& object, const std::filesystem::path& path,
                         int quality) {
  Impl& m = *impl_;
  if (!ok()) return false;
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const bool jpeg = ext != ".png";
  const double ps = m.content.pixelScale;
  const Rect cb = object.contentBounds();
  PixelRect box;
  box.w = static_cast<int>(std::ceil(cb.w * ps - 1e-6));
  box.h = static_cast<int>(std::ceil(cb.h * ps - 1e-6));
  if (box.w <= 0 || box.h <= 0 || box.area() > kMaxOffscreenPixels) {
    m.assets.console().print("nothing to render into " + path.string());
    return false;
  }
  // The object alone, as it would appear on screen, with its box at the image's origin.
  const Affine savedMap = m.rc.contentToPixel;
  m.rc.contentToPixel = {ps, 0, 0, ps, -cb.x * ps, -cb.y * ps};
  RenderContext ctx(m.rc);
  // Drawn even when it or an ancestor is hidden: capturing what is kept out of sight is the point.
  const std::vector<std::uint32_t> px =
      m.rc.offscreen(box, [&] { object.render(ctx, object.contentTransform(), object.alpha); });
  m.rc.contentToPixel = savedMap;
  if (px.empty()) {
    m.assets.console().print("cannot render into " + path.string());
    return false;
  }
  // Over black in a JPEG; a PNG keeps its transparency.
  const ImageEncoding how{
      .jpeg = jpeg, .quality = quality, .keepAlpha = !jpeg, .blendedOnBlack = true};
  std::string error;
  if (!writeImage(path, box.w, box.h, px.data(), how, error)) {
    m.assets.console().print("cannot write " + path.string() + ": " + error);
    return false;
  }
  return true;
}

bool Renderer::saveJpeg(const DisplayObject& object, const std::filesystem::path& path,
                        int quality) {
  return saveImage(object, path, quality);
}

Point Renderer::windowToContent(int wx, int wy) const {
  const Impl& m = *impl_;
  const Point d = m.screen ? m.screen->toDevicePixel(wx, wy) : Point{double(wx), double(wy)};
  return {(d.x - m.content.offsetX) / m.content.pixelScale,
          (d.y - m.content.offsetY) / m.content.pixelScale};
}

RenderStats Renderer::stats() const {
  const Impl& m = *impl_;
  const TextureCacheStats c = m.cache.stats();
  RenderStats st;
  st.imageLoads = c.imageLoads;
  st.resamples = c.resamples;
  st.textRenders = c.textRenders;
  st.textsCached = c.textsCached;
  st.pictureBytes = c.pictureBytes;
  st.frames = m.frames;
  st.scaledDraws = m.rc.scaledDraws;
  st.pixelsDrawn = m.pixelsDrawn;
  st.backdropPixels = m.backdropPixels;
  st.turnedPixels = m.rc.turnedPixels;
  return st;
}
SDL_Renderer* Renderer::sdl() const { return impl_->rc.r; }
SDL_Window* Renderer::window() const { return impl_->screen ? impl_->screen->window() : nullptr; }

}  // namespace engine
