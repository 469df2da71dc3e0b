#include "TextureCache.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "Resample.h"
#include "TextLayout.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

// A text raster not drawn for this many frames is freed (a counter changing every frame would
// otherwise keep every value it showed).
constexpr std::uint64_t kTextIdleFrames = 90;
// A picture's pixels not drawn for this long (by the frames' clock) are freed, within budget or
// not: the pictures of a screen the player left, a photo replaced. By time, not frames: a game
// at rest draws few frames.
constexpr double kPictureIdleMs = 5000;
constexpr double kDefaultFrameMs = 1000.0 / 60;

std::uint64_t fadeKey(int w, int h, std::uint8_t alpha) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(w) & 0xFFFFFF) << 32) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(h) & 0xFFFFFF) << 8) | alpha;
}

std::uint64_t sizeKey(int w, int h) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(w)) << 32) |
         static_cast<std::uint32_t>(h);
}

std::size_t bytesOf(int w, int h) { return static_cast<std::size_t>(w) * h * 4; }

}  // namespace

struct TextureCache::Picture {
  struct Held {
    sdl::TexRef tex;
    std::size_t bytes = 0;  // with the faded copy's
    std::uint64_t lastUsed = 0;
    sdl::TexRef faded;  // the same pixels at fadedAlpha
    std::uint8_t fadedAlpha = 255;
    void destroy() const {
      if (tex.tex) SDL_DestroyTexture(tex.tex);
      if (faded.tex) SDL_DestroyTexture(faded.tex);
    }
  };
  struct Sample {
    std::shared_ptr<SDL_Surface> pixels;
    std::size_t bytes = 0;
    std::uint64_t lastUsed = 0;
  };
  int generation = -1;
  std::unordered_map<std::uint64_t, Sample> samples;  // by size, premultiplied
  std::shared_ptr<SDL_Surface> source;                // decoded pixels, for resampling to new sizes
  std::uint64_t sourceUsed = 0;
  Held native;
  std::unordered_map<std::uint64_t, Held> sized;

  std::size_t bytes() const {
    std::size_t n = native.bytes + (source ? bytesOf(source->w, source->h) : 0);
    for (const auto& [k, h] : sized) n += h.bytes;
    for (const auto& [k, h] : samples) n += h.bytes;
    return n;
  }
  void clear() {
    if (native.tex.tex) SDL_DestroyTexture(native.tex.tex);
    native = {};
    for (auto& [k, h] : sized) h.destroy();
    sized.clear();
    samples.clear();
    source.reset();
  }
};

TextureCache::TextureCache(Assets& assets, std::size_t budgetBytes)
    : assets_(assets), budget_(budgetBytes) {}

TextureCache::~TextureCache() { release(); }

void TextureCache::release() {
  for (auto& [k, p] : pictures_) p->clear();
  pictures_.clear();
  uses_.clear();
  lastPicture_ = {};
  lastNoted_ = {};
  fadesNow_.clear();
  fadesBefore_.clear();
  for (auto& [k, e] : texts_)
    if (e.raster.tex) SDL_DestroyTexture(e.raster.tex);
  texts_.clear();
  if (placeholder_.tex) SDL_DestroyTexture(placeholder_.tex);
  placeholder_ = {};
}

ImageFit TextureCache::plan(const ImageInfo& info, int w, int h) const {
  if (w == info.pixelWidth && h == info.pixelHeight) return ImageFit::Native;
  // One picture may not take more than half the budget, or it would push out the rest (a full
  // screen of 1080 x 1920 takes 8 MB).
  if (w <= 0 || h <= 0 || bytesOf(w, h) > budget_ / 2) return ImageFit::Scaled;
  auto it = sizesBefore_.find(&info);
  if (it == sizesBefore_.end()) return ImageFit::Sized;
  const std::uint64_t k = sizeKey(w, h);
  return std::find(it->second.begin(), it->second.end(), k) != it->second.end() ? ImageFit::Sized
                                                                                : ImageFit::Scaled;
}

void TextureCache::noteSize(const ImageInfo& info, int w, int h, std::size_t op) {
  const std::uint64_t k = sizeKey(w, h);
  // Thousands of sprites of one picture at one size: noted once.
  if (&info == lastNoted_.info && k == lastNoted_.size && frame_ == lastNoted_.frame &&
      !uses_.empty()) {
    uses_.back().op = op;
    return;
  }
  lastNoted_ = {&info, k, frame_};
  auto& v = sizesNow_[&info];
  if (std::find(v.begin(), v.end(), k) == v.end()) v.push_back(k);
  uses_.push_back({&info, k, op});
}

void TextureCache::commitNotes(std::size_t from) {
  for (const Use& u : uses_) {
    if (u.op < from) continue;
    // In this frame even if only its box's neighbours are drawn again, or it lies under them in
    // the backdrop: what a repaint may need is not given up to make room.
    auto it = pictures_.find(u.info);
    if (it == pictures_.end()) continue;
    Picture& p = *it->second;
    if (auto s = p.sized.find(u.size); s != p.sized.end()) s->second.lastUsed = frame_;
    // The file's own pixels are needed only where they are blitted or scaled: a picture
    // steadily resampled keeps its copy, not the full-size one it was once scaled from.
    const int w = static_cast<int>(u.size >> 32), h = static_cast<int>(u.size & 0xFFFFFFFF);
    if (p.native.tex.tex && plan(*u.info, w, h) != ImageFit::Sized) p.native.lastUsed = frame_;
  }
  uses_.clear();
}

bool TextureCache::fadePlanned(const ImageInfo& info, int w, int h, std::uint8_t alpha) const {
  auto it = fadesBefore_.find(&info);
  return it != fadesBefore_.end() &&
         std::find(it->second.begin(), it->second.end(), fadeKey(w, h, alpha)) != it->second.end();
}

void TextureCache::noteFade(const ImageInfo& info, int w, int h, std::uint8_t alpha) {
  auto& v = fadesNow_[&info];
  const std::uint64_t k = fadeKey(w, h, alpha);
  if (std::find(v.begin(), v.end(), k) == v.end()) v.push_back(k);
}

TextureCache::Picture& TextureCache::picture(ImageInfo& info) {
  // Entries stay until release(), so the last one looked up can be kept at hand (sprites).
  if (lastPicture_.info != &info) {
    auto& slot = pictures_[&info];
    if (!slot) slot = std::make_unique<Picture>();
    lastPicture_ = {&info, slot.get()};
  }
  Picture& p = *lastPicture_.picture;
  if (p.generation != info.generation) {
    p.clear();
    p.generation = info.generation;
  }
  return p;
}

SDL_Surface* TextureCache::source(Picture& p, ImageInfo& info) {
  p.sourceUsed = frame_;
  if (!p.source) {
    p.source = assets_.surface(info);
    if (!p.source) return nullptr;
    ++stats_.imageLoads;
    // Held here (and counted in the budget) rather than twice.
    info.surface.reset();
  }
  return p.source.get();
}

sdl::TexRef TextureCache::native(ImageInfo& info) {
  if (!info.found) return placeholder();
  Picture& p = picture(info);
  if (!p.native.tex.tex) {
    SDL_Surface* s = source(p, info);  // now in use, so not given up below
    if (!s) return placeholder();
    // Room is made before, not after: a scene change's peak stays near the budget.
    evict(bytesOf(s->w, s->h));
    p.native.tex = sdl::makeTexture(r_, s);
    if (!p.native.tex.tex) return placeholder();
    // Drawn at changing sizes: filtered, not nearest-neighbour.
    SDL_SetTextureScaleMode(p.native.tex.tex, SDL_ScaleModeLinear);
    p.native.bytes = bytesOf(s->w, s->h);
  }
  p.native.lastUsed = frame_;
  return p.native.tex;
}

sdl::TexRef TextureCache::sized(ImageInfo& info, int w, int h, std::uint8_t* alpha) {
  if (!info.found) return {};
  Picture& p = picture(info);
  const std::uint64_t k = sizeKey(w, h);
  if (auto it = p.sized.find(k); it != p.sized.end()) {
    Picture::Held& held = it->second;
    held.lastUsed = frame_;
    if (!alpha || *alpha == 255) return held.tex;
    if (held.faded.tex && held.fadedAlpha == *alpha) {
      *alpha = 255;
      return held.faded;
    }
    if (held.faded.tex) {
      SDL_DestroyTexture(held.faded.tex);
      held.faded = {};
      held.bytes -= bytesOf(w, h);
    }
    evict(bytesOf(w, h));
    // The blitter writes the faded pixels once, unblended, into a texture of their own.
    SDL_Texture* f =
        SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!f) return held.tex;
    SDL_Texture* prevTarget = SDL_GetRenderTarget(r_);
    SDL_Rect prevClip;
    SDL_RenderGetClipRect(r_, &prevClip);
    const bool clipped = SDL_RenderIsClipEnabled(r_);
    SDL_SetRenderTarget(r_, f);
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_SetTextureBlendMode(held.tex.tex, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(held.tex.tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(held.tex.tex, *alpha);
    SDL_RenderCopy(r_, held.tex.tex, nullptr, nullptr);
    SDL_SetRenderTarget(r_, prevTarget);
    SDL_RenderSetClipRect(r_, clipped ? &prevClip : nullptr);
    SDL_SetTextureBlendMode(f, SDL_BLENDMODE_BLEND);
    held.faded = {f, w, h};
    held.fadedAlpha = *alpha;
    held.bytes += bytesOf(w, h);
    *alpha = 255;
    return held.faded;
  }
  SDL_Surface* s = source(p, info);
  if (!s) return {};
  evict(bytesOf(w, h));
  // Resampled straight into the texture's pixels.
  Picture::Held held;
  held.tex = {SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h), w,
              h};
  held.bytes = bytesOf(w, h);
  held.lastUsed = frame_;
  if (!held.tex.tex) return {};
  void* pixels = nullptr;
  int pitch = 0;
  bool made = SDL_LockTexture(held.tex.tex, nullptr, &pixels, &pitch) == 0;
  made = made && resampleInto(s, pixels, pitch, w, h);
  if (pixels) SDL_UnlockTexture(held.tex.tex);
  if (!made) {
    SDL_DestroyTexture(held.tex.tex);
    return {};
  }
  SDL_SetTextureBlendMode(held.tex.tex, SDL_BLENDMODE_BLEND);
  ++stats_.resamples;
  p.sized.emplace(k, held);
  return held.tex;
}

SDL_Surface* TextureCache::sampled(ImageInfo& info, double kx, double ky) {
  if (!info.found || info.pixelWidth <= 0 || info.pixelHeight <= 0) return nullptr;
  Picture& p = picture(info);
  // Halvings per axis while the copy stays at least as large as what it covers.
  auto halvings = [](double k) {
    int n = 0;
    while (n < 16 && k > 0 && k * 2 <= 1) k *= 2, ++n;
    return n;
  };
  const int hx = halvings(kx), hy = halvings(ky);
  const int w = std::max(1, (info.pixelWidth + (1 << hx) - 1) >> hx);
  const int h = std::max(1, (info.pixelHeight + (1 << hy) - 1) >> hy);
  const std::uint64_t k = sizeKey(w, h);
  if (auto it = p.samples.find(k); it != p.samples.end()) {
    it->second.lastUsed = frame_;
    return it->second.pixels.get();
  }
  SDL_Surface* s = source(p, info);
  if (!s) return nullptr;
  evict(bytesOf(w, h));
  std::shared_ptr<SDL_Surface> out(
      SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888), SDL_FreeSurface);
  if (!out) return nullptr;
  bool made = false;
  if (w == s->w && h == s->h) {
    SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? s
                            : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb && SDL_LockSurface(argb) == 0) {
      made = SDL_PremultiplyAlpha(w, h, SDL_PIXELFORMAT_ARGB8888, argb->pixels, argb->pitch,
                                  SDL_PIXELFORMAT_ARGB8888, out->pixels, out->pitch) == 0;
      SDL_UnlockSurface(argb);
    }
    if (argb && argb != s) SDL_FreeSurface(argb);
  } else {
    made = resampleInto(s, out->pixels, out->pitch, w, h) &&
           SDL_PremultiplyAlpha(w, h, SDL_PIXELFORMAT_ARGB8888, out->pixels, out->pitch,
                                SDL_PIXELFORMAT_ARGB8888, out->pixels, out->pitch) == 0;
    if (made) ++stats_.resamples;
  }
  if (!made) return nullptr;
  p.samples[k] = {out, bytesOf(w, h), frame_};
  return out.get();
}

sdl::TexRef TextureCache::placeholder() {
  if (placeholder_.tex) return placeholder_;
  // Magenta and grey squares: a missing picture must be seen, not silently blank.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return {};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool odd = ((x / 8) + (y / 8)) % 2;
      static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = odd ? 0xFFFF00FFu : 0xFF808080u;
    }
  placeholder_ = sdl::makeTexture(r_, s);
  if (placeholder_.tex) SDL_SetTextureScaleMode(placeholder_.tex, SDL_ScaleModeNearest);
  SDL_FreeSurface(s);
  return placeholder_;
}

std::string TextureCache::textKey(const Text& t) {
  const TextOptions& o = t.options();
  std::string k = o.font;
  k += '\x1f';
  k += std::to_string(o.size) + '\x1f' + std::to_string(o.width) + '\x1f' +
       std::to_string(o.height) + '\x1f' + std::to_string(static_cast<int>(o.align)) + '\x1f';
  k += o.text;
  return k;
}

const TextRaster& TextureCache::text(const Text& t, double pixelScale) {
  const std::string& key = t.rasterKey();
  auto [it, fresh] = texts_.try_emplace(key);
  TextEntry& e = it->second;
  e.lastUsed = frame_;
  if (fresh) {
    // A text that cannot be drawn (no font, too big for a texture) stays an empty entry, so it
    // is not rasterised again every frame.
    SDL_Surface* s = renderText(assets_.fonts(), t.options(), pixelScale);
    ++stats_.textRenders;
    if (s) {
      e.raster = sdl::makeTexture(r_, s);
      if (e.raster.tex)
        SDL_SetTextureScaleMode(e.raster.tex, SDL_ScaleModeLinear);
      else
        assets_.console().reportOnce("text-texture:" + key,
                                     "cannot draw a text of " + std::to_string(s->w) + " x " +
                                         std::to_string(s->h) + " pixels: " + SDL_GetError());
      SDL_FreeSurface(s);
    }
  }
  return e.raster;
}

void TextureCache::evict(std::size_t reserve) {
  std::size_t total = 0;
  for (const auto& [k, p] : pictures_) total += p->bytes();
  stats_.pictureBytes = total;
  while (total + reserve > budget_) {
    // The least recently drawn thing not drawn this frame goes: decoded pixels first when as old.
    Picture* victim = nullptr;
    Picture::Held* held = nullptr;
    std::uint64_t sample = 0;
    bool dropSource = false, dropSample = false;
    std::uint64_t oldest = frame_;
    for (auto& [k, p] : pictures_) {
      if (p->source && p->sourceUsed < oldest) {
        oldest = p->sourceUsed;
        victim = p.get();
        held = nullptr;
        dropSource = true;
        dropSample = false;
      }
      for (auto& [sk, h] : p->samples)
        if (h.lastUsed < oldest) {
          oldest = h.lastUsed;
          victim = p.get();
          held = nullptr;
          sample = sk;
          dropSource = false;
          dropSample = true;
        }
      if (p->native.tex.tex && p->native.lastUsed < oldest) {
        oldest = p->native.lastUsed;
        victim = p.get();
        held = &p->native;
        dropSource = dropSample = false;
      }
      for (auto& [sk, h] : p->sized)
        if (h.lastUsed < oldest) {
          oldest = h.lastUsed;
          victim = p.get();
          held = &h;
          dropSource = dropSample = false;
        }
    }
    if (!victim) break;  // everything is in use this frame: over budget until it is not
    if (dropSource) {
      total -= bytesOf(victim->source->w, victim->source->h);
      victim->source.reset();
    } else if (dropSample) {
      total -= victim->samples[sample].bytes;
      victim->samples.erase(sample);
    } else if (held == &victim->native) {
      total -= held->bytes;
      SDL_DestroyTexture(held->tex.tex);
      victim->native = {};
    } else {
      total -= held->bytes;
      held->destroy();
      std::erase_if(victim->sized, [held](auto& kv) { return &kv.second == held; });
    }
  }
  stats_.pictureBytes = total;
}

void TextureCache::endFrame() {
  uses_.clear();
  sizesBefore_ = std::move(sizesNow_);
  sizesNow_.clear();
  fadesBefore_ = std::move(fadesNow_);
  fadesNow_.clear();
  std::erase_if(texts_, [frame = frame_](auto& kv) {
    if (frame - kv.second.lastUsed <= kTextIdleFrames) return false;
    if (kv.second.raster.tex) SDL_DestroyTexture(kv.second.raster.tex);
    return true;
  });
  const double now = nowMs_ >= 0 ? nowMs_ : static_cast<double>(frame_) * kDefaultFrameMs;
  // A clock set back (a new run of a test's clock) starts the record again.
  if (!frameTimes_.empty() && frameTimes_.back().second > now) frameTimes_.clear();
  frameTimes_.emplace_back(frame_, now);
  while (frameTimes_.size() > 1 && frameTimes_[1].second <= now - kPictureIdleMs)
    frameTimes_.pop_front();
  // Whatever was last drawn in that frame or before was last drawn at least the idle time ago.
  if (frameTimes_.front().second <= now - kPictureIdleMs)
    releaseBefore(frameTimes_.front().first + 1);
  evict(0);
  ++frame_;
}

void TextureCache::releaseBefore(std::uint64_t before) {
  for (auto& [info, p] : pictures_) {
    if (p->source && p->sourceUsed < before) p->source.reset();
    if (p->native.tex.tex && p->native.lastUsed < before) {
      SDL_DestroyTexture(p->native.tex.tex);
      p->native = {};
    }
    std::erase_if(p->sized, [before](auto& kv) {
      if (kv.second.lastUsed >= before) return false;
      kv.second.destroy();
      return true;
    });
    std::erase_if(p->samples, [before](auto& kv) { return kv.second.lastUsed < before; });
  }
}

TextureCacheStats TextureCache::stats() const {
  TextureCacheStats s = stats_;
  s.textsCached = texts_.size();
  return s;
}

}  // namespace engine
