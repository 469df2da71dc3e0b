#pragma once
// What RenderContext draws with (renderer-internal): the SDL renderer and target, the texture
// cache, the clip stack, and the two ways a frame's tree is walked. Recording sums each drawing
// operation up (FrameSignature) without drawing; drawing may be limited to one repaint box,
// skipping every operation whose box misses it.
#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "FrameSignature.h"
#include "RenderContext.h"
#include "SdlDraw.h"
#include "TextureCache.h"

namespace engine {

class Assets;
struct ContentArea;

// A texture that goes with its holder.
struct OwnedTexture {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
  OwnedTexture() = default;
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  OwnedTexture(OwnedTexture&& o) noexcept : tex(o.tex), w(o.w), h(o.h) { o.tex = nullptr; }
  ~OwnedTexture() { reset(); }
  void reset() {
    if (tex) SDL_DestroyTexture(tex);
    tex = nullptr;
    w = h = 0;
  }
  // At least w x h of `access`, made anew only when it must grow.
  bool fit(SDL_Renderer* r, int access, int needW, int needH) {
    if (tex && needW <= w && needH <= h) return true;
    reset();
    tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, access, needW, needH);
    if (!tex) return false;
    SDL_QueryTexture(tex, nullptr, nullptr, &w, &h);
    return true;
  }
};

// A mask's coverage (0-255 per pixel of its box), kept while the mask stays where it is: a photo
// dragged under a fixed mask re-renders only the photo. The group's pixels are drawn into
// `target`, masked in `content` and shown from `layer`, all kept from frame to frame.
struct MaskCoverage {
  const ImageInfo* info = nullptr;
  int generation = 0;
  Affine toPixel;
  PixelRect box;
  std::vector<std::uint8_t> cover;
  PixelRect shows;     // the part of the box where the cover is not 0: nothing shows outside it
  bool whole = false;  // the cover is 255 all over: the mask is a clip to its box
  std::uint64_t lastUsed = 0;
  OwnedTexture target, layer;
  std::vector<std::uint32_t> content;
};

struct RenderContext::Impl {
  SDL_Renderer* r = nullptr;
  Assets* assets = nullptr;
  const ContentArea* content = nullptr;
  TextureCache* cache = nullptr;
  Affine contentToPixel;
  int targetW = 0, targetH = 0;  // size of the current render target
  std::vector<PixelRect> clips;  // the tree's pixel clip boxes, innermost last
  // Keyed by group; an entry is used only when mask, placement and box all match, so an entry
  // left by a freed group is never wrong, merely idle until evicted.
  std::unordered_map<const Group*, MaskCoverage> masks;
  std::uint64_t scaledDraws = 0;  // pictures and texts scaled while drawing
  // The software renderer turns a picture by making a temporary copy of all of it at its drawn
  // size: pictures turned on it are sampled by pixman instead, only where they land.
  bool software = false;
  SDL_Texture* scratch = nullptr;  // the turned picture's pixels, as large as the largest yet
  int scratchW = 0, scratchH = 0;
  std::uint64_t scratchUsed = 0;
  std::uint64_t turnedPixels = 0;  // pixels of turned pictures sampled, all frames together

  // Recording: operations go to `record` instead of the screen. Inside a masked group the
  // children add to the group's one operation (`nested`).
  FrameSignature* record = nullptr;
  OpHash* nested = nullptr;
  // Recording: the last operation so far that covers the whole target with opaque pixels
  // (0: none); nothing under it shows.
  std::size_t coverOp = 0;
  // Drawing: only operations whose box meets this one are drawn (null: all), and only those
  // numbered from `drawFrom` up to before `drawTo` in the frame's order. Inside an offscreen
  // render (a masked group's children) nothing is counted: the group is one operation.
  const PixelRect* repaint = nullptr;
  std::size_t drawFrom = 0, drawTo = std::numeric_limits<std::size_t>::max();
  std::size_t opIndex = 0;
  bool counting = true;
  // The walk that tells the cache at what size each picture is drawn this frame: the recording
  // walk, or the one drawing walk of a frame that is not summed up. Either way every picture of
  // the frame is noted once, drawn or not, so that the next frame's choices are the same.
  bool noting = false;
  // Whether the target holds nothing yet (an offscreen render just cleared): a first picture
  // there is copied rather than blended.
  bool targetClear = false;
  // Noting only: every operation is skipped (a masked group's pictures when the group itself
  // has nothing to draw in this pass).
  bool noteOnly = false;

  bool recording() const { return record != nullptr; }
  // The box an operation covering `box` is limited to by the clips.
  PixelRect clipped(const PixelRect& box) const {
    return clips.empty() ? box : intersect(box, clips.back());
  }
  // Recording: adds one finished operation (or folds it into the masked group being recorded).
  void addOp(OpHash& h, const PixelRect& box, bool clipSafe) {
    const PixelRect c = clipped(box);
    if (!clips.empty()) h.add(clips.back());
    if (nested) {
      const std::uint64_t v = h.value();
      nested->add(&v, sizeof v);
      return;
    }
    if (c.empty()) return;
    record->ops.push_back({h.value(), c, clipSafe});
  }
  // Whether an operation over `box` falls wholly outside the target or the clip (a long list's
  // far rows): skipped in every walk alike, before anything is made or summed up for it.
  bool offTarget(const PixelRect& box) const {
    return intersect(clipped(box), {0, 0, targetW, targetH}).empty();
  }
  // Drawing: whether an operation over `box` has anything to draw in this pass. Called once
  // per operation, where recording would add it.
  bool skip(const PixelRect& box) {
    if (noteOnly) return true;
    const PixelRect c = clipped(box);
    if (c.empty()) return true;  // recorded as nothing either
    if (counting) {
      const std::size_t i = opIndex++;
      if (i < drawFrom || i >= drawTo) return true;
    }
    if (repaint && !overlaps(c, *repaint)) return true;
    targetClear = false;
    return false;
  }
  // Sets SDL's clip to the innermost clip of the tree within the repaint box.
  void applyClip() const {
    if (clips.empty() && !repaint) return sdl::setClip(r, nullptr);
    const PixelRect c =
        clips.empty() ? *repaint : (repaint ? intersect(clips.back(), *repaint) : clips.back());
    sdl::setClip(r, &c);
  }

  // `fade`: the opacity of `mod` taken into the picture's pixels (mod.a then 255).
  sdl::TexRef pictureFor(ImageInfo& info, const sdl::Placement& at, ImageFit fit, SDL_Color& mod,
                         bool fade);
  // Draws `info` over `local` mapped to pixels by `m` (turned or sheared), only the part in the
  // target, the clip and the repaint box. False when it cannot (left to the renderer).
  // `overClear`: nothing is drawn under it yet in the target.
  bool drawTurned(ImageInfo& info, const Affine& m, Rect local, SDL_Color mod, bool overClear);
  void releaseScratch() {
    if (scratch) SDL_DestroyTexture(scratch);
    scratch = nullptr;
    scratchW = scratchH = 0;
  }

  // Renders into an offscreen box of pixels and reads back ARGB pixels. `draw` runs with the
  // content-to-pixel map moved so that `box` is the target's origin, nothing recorded or left
  // out.
  template <class F>
  std::vector<std::uint32_t> offscreen(const PixelRect& box, F&& draw) {
    std::vector<std::uint32_t> px;
    OwnedTexture target;
    offscreenInto(box, draw, px, target);
    return px;
  }
  // The same into `px`, drawing in `keep` (made or grown as needed, and kept).
  template <class F>
  bool offscreenInto(const PixelRect& box, F&& draw, std::vector<std::uint32_t>& px,
                     OwnedTexture& keep) {
    px.clear();
    if (!keep.fit(r, SDL_TEXTUREACCESS_TARGET, box.w, box.h)) return false;
    SDL_Texture* target = keep.tex;
    SDL_Texture* prev = SDL_GetRenderTarget(r);
    const Affine savedMap = contentToPixel;
    const int savedW = targetW, savedH = targetH;
    const std::vector<PixelRect> savedClips = std::move(clips);
    const PixelRect* savedRepaint = repaint;
    FrameSignature* savedRecord = record;
    OpHash* savedNested = nested;
    const bool savedCounting = counting, savedNoting = noting;
    clips.clear();
    repaint = nullptr;
    record = nullptr;
    nested = nullptr;
    counting = false;
    noting = false;  // noted at their place on the screen, not the offscreen box's
    SDL_SetRenderTarget(r, target);
    // A kept target may be larger than the box: drawing stays in its corner.
    const PixelRect corner{0, 0, box.w, box.h};
    sdl::setClip(r, &corner);
    contentToPixel = Affine{1, 0, 0, 1, -double(box.x), -double(box.y)} * savedMap;
    targetW = box.w;
    targetH = box.h;
    sdl::fillRect(r, corner, {0, 0, 0, 0}, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    const bool savedClear = targetClear;
    targetClear = true;
    // The clips of the tree start again inside: the box is all there is.
    clips.push_back(corner);
    draw();
    clips.clear();
    targetClear = savedClear;
    px.resize(static_cast<std::size_t>(box.w) * box.h);
    const SDL_Rect read{0, 0, box.w, box.h};
    if (SDL_RenderReadPixels(r, &read, SDL_PIXELFORMAT_ARGB8888, px.data(), box.w * 4) != 0)
      px.clear();
    SDL_SetRenderTarget(r, prev);
    contentToPixel = savedMap;
    targetW = savedW;
    targetH = savedH;
    clips = savedClips;
    repaint = savedRepaint;
    record = savedRecord;
    nested = savedNested;
    counting = savedCounting;
    noting = savedNoting;
    applyClip();
    return !px.empty();
  }
};

}  // namespace engine
