#include "engine/backend/Renderer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "engine/backend/DrawState.h"
#include "engine/backend/FrameSignature.h"
#include "engine/backend/ImageWriter.h"
#include "engine/backend/Screen.h"
#include "engine/backend/TextureCache.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

// Saved images larger than this are refused rather than allocated.
constexpr long long kMaxOffscreenPixels = 4096LL * 4096LL;
// A window whose picture has not changed is still drawn this often (frames), which repairs
// whatever the desktop may have done to it.
constexpr int kRedrawAtLeastEvery = 30;
// A mask's coverage not used for this many frames is dropped.
constexpr std::uint64_t kMaskIdleFrames = 90;

}  // namespace

struct Renderer::Impl {
  Impl(Assets& a, const ContentArea& c, RendererConfig cfg)
      : config(std::move(cfg)), assets(a), content(c), cache(a, config.pictureBudget) {}
  ~Impl() { cache.release(); }  // textures go before the renderer that made them

  RendererConfig config;
  std::string error;
  Assets& assets;
  const ContentArea& content;
  std::unique_ptr<Screen> screen;  // declared before the cache: outlives its textures
  TextureCache cache;
  RenderContext::Impl rc;
  FrameSignature shown;  // what the screen holds now
  bool haveShown = false;
  std::uint64_t shownOutput = 0;
  int unchangedFrames = 0;  // windowed: frames not drawn since nothing changed
  std::uint64_t frames = 0, pixelsDrawn = 0;

  Affine contentMap() const {
    return {content.pixelScale, 0, 0, content.pixelScale, content.offsetX, content.offsetY};
  }
  PixelRect screenBox() const { return {0, 0, config.pixelWidth, config.pixelHeight}; }

  void walk(const std::vector<const DisplayObject*>& layers) {
    RenderContext ctx(rc);
    for (const DisplayObject* layer : layers) {
      if (!layer || !layer->isVisible || layer->alpha <= 0) continue;
      layer->render(ctx, layer->contentTransform(), layer->alpha);
    }
  }

  // Draws the boxes of the screen again, each alone, with only the operations that reach it.
  void repaint(const std::vector<const DisplayObject*>& layers,
               const std::vector<PixelRect>& boxes) {
    SDL_Renderer* r = rc.r;
    const PixelRect whole = screenBox();
    const Color bg = config.clearColor;
    for (const PixelRect& box : boxes) {
      const bool all = box == whole;
      rc.clips.clear();
      if (!all) rc.clips.push_back(box);
      sdl::setClip(r, rc.clips);
      rc.repaint = all ? nullptr : &box;
      if (all) {
        SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, bg.a);
        SDL_RenderClear(r);
      } else {
        sdl::fillRect(r, box, bg, SDL_BLENDMODE_NONE);
      }
      SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
      walk(layers);
      pixelsDrawn += static_cast<std::uint64_t>(box.area());
    }
    rc.repaint = nullptr;
    rc.clips.clear();
    sdl::setClip(r, rc.clips);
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

  FrameSignature next;
  OpHash setup;
  setup.add(m.config.pixelWidth);
  setup.add(m.config.pixelHeight);
  setup.add(m.config.clearColor);
  setup.add(m.rc.contentToPixel);
  next.setup = setup.value();
  m.rc.clips.clear();
  m.rc.record = &next;
  m.walk(layers);
  m.rc.record = nullptr;
  m.rc.clips.clear();

  const PixelRect whole = m.screenBox();
  const bool windowed = m.screen->window() != nullptr;
  const std::uint64_t output = m.screen->outputSignature();
  std::vector<PixelRect> boxes;
  if (!m.haveShown || !m.config.partialRedraw || output != m.shownOutput)
    boxes = {whole};
  else
    boxes = repaintBoxes(m.shown, next, whole);
  if (windowed && boxes.empty()) {
    // A window shows its last frame until told otherwise.
    if (m.unchangedFrames < kRedrawAtLeastEvery)
      ++m.unchangedFrames;
    else
      boxes = {whole};
  }
  if (!boxes.empty()) {
    m.unchangedFrames = 0;
    ++m.frames;
    m.screen->beginFrame();
    m.repaint(layers, boxes);
    m.screen->present();
  }
  m.shown = std::move(next);
  m.haveShown = true;
  m.shownOutput = output;
  const std::uint64_t now = m.cache.frame();
  std::erase_if(m.rc.masks, [now](auto& kv) { return now - kv.second.lastUsed > kMaskIdleFrames; });
  m.cache.endFrame();
}

Pixels Renderer::readFrame() {
  Impl& m = *impl_;
  Pixels out;
  if (!ok()) return out;
  std::vector<std::uint32_t> raw;
  if (!m.readArgb(raw)) return {};
  out.width = m.config.pixelWidth;
  out.height = m.config.pixelHeight;
  out.data.reserve(raw.size());
  for (std::uint32_t p : raw)
    out.data.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                        static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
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
  return st;
}
SDL_Renderer* Renderer::sdl() const { return impl_->rc.r; }
SDL_Window* Renderer::window() const { return impl_->screen ? impl_->screen->window() : nullptr; }

}  // namespace engine
