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

#include "engine/backend/FrameSignature.h"
#include "engine/backend/RenderContext.h"
#include "engine/backend/SdlDraw.h"
#include "engine/backend/TextureCache.h"

namespace engine {

class Assets;
struct ContentArea;

// A mask's coverage (0-255 per pixel of its box), kept while the mask stays where it is: a photo
// dragged under a fixed mask re-renders only the photo.
struct MaskCoverage {
  const ImageInfo* info = nullptr;
  int generation = 0;
  Affine toPixel;
  PixelRect box;
  std::vector<std::uint8_t> cover;
  std::uint64_t lastUsed = 0;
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

  // Recording: operations go to `record` instead of the screen. Inside a masked group the
  // children add to the group's one operation (`nested`).
  FrameSignature* record = nullptr;
  OpHash* nested = nullptr;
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
    return repaint && !overlaps(c, *repaint);
  }
  // Sets SDL's clip to the innermost clip of the tree within the repaint box.
  void applyClip() const {
    if (clips.empty() && !repaint) return sdl::setClip(r, nullptr);
    const PixelRect c =
        clips.empty() ? *repaint : (repaint ? intersect(clips.back(), *repaint) : clips.back());
    sdl::setClip(r, &c);
  }

  sdl::TexRef pictureFor(ImageInfo& info, const sdl::Placement& at, ImageFit fit);

  // Renders into an offscreen box of pixels and reads back ARGB pixels. `draw` runs with the
  // content-to-pixel map moved so that `box` is the target's origin, nothing recorded or left
  // out.
  template <class F>
  std::vector<std::uint32_t> offscreen(const PixelRect& box, F&& draw) {
    std::vector<std::uint32_t> px;
    SDL_Texture* target =
        SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, box.w, box.h);
    if (!target) return px;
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
    repaint = savedRepaint;
    record = savedRecord;
    nested = savedNested;
    counting = savedCounting;
    noting = savedNoting;
    applyClip();
    return px;
  }
};

}  // namespace engine
