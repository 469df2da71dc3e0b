#pragma once
// The renderer's textures: each picture decoded once, kept at its file's size for drawing at
// changing scales, and resampled once to each pixel size it is drawn at steadily; text rasters;
// the placeholder for missing pictures. Pictures are bounded by a byte budget (least recently
// drawn go first) and go once not drawn for a while by the frames' clock; a text raster goes
// once it has not been drawn for a number of frames.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "SdlDraw.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace engine {

class Assets;
class Text;
struct ImageInfo;

// How a picture reaches the screen at a given pixel size.
enum class ImageFit {
  Native,  // drawn at its file's pixel size: a plain blit
  Sized,   // resampled once to the drawn size, then blitted
  Scaled,  // scaled while drawing (its size changes from frame to frame)
};

using TextRaster = sdl::TexRef;

struct TextureCacheStats {
  std::uint64_t imageLoads = 0;  // image files decoded
  std::uint64_t resamples = 0;   // pictures resampled to a drawn size
  std::uint64_t textRenders = 0;
  std::size_t textsCached = 0;
  std::size_t pictureBytes = 0;  // held by decoded pictures and their textures
};

class TextureCache {
 public:
  TextureCache(Assets& assets, std::size_t budgetBytes);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // Textures belong to an SDL renderer: set it before drawing, release before it goes.
  void attach(SDL_Renderer* r) { r_ = r; }
  void release();

  // Decided from what was drawn in the previous frame only, so that two renderers shown the
  // same frames decide alike whatever each happened to keep: a size drawn last frame, or a
  // picture not drawn last frame at all, is resampled; a new size of a picture that was drawn
  // at another size last frame is scaled while it keeps changing.
  ImageFit plan(const ImageInfo& info, int w, int h) const;
  // Records that `info` is drawn at w x h this frame (for next frame's plan) by the frame's
  // operation `op`.
  void noteSize(const ImageInfo& info, int w, int h, std::size_t op = 0);
  // The pictures noted since by operations from `from` on are in use this frame; those under
  // an opaque cover (before `from`) are not drawn, and may go.
  void commitNotes(std::size_t from);

  sdl::TexRef native(ImageInfo& info);  // the placeholder when it cannot be decoded
  // Empty when it cannot be made. Given `alpha` (below 255), the copy comes with that opacity in
  // its pixels and *alpha is set to 255 (left as it is when that copy cannot be made): the
  // software blitter blends plain pixels several times faster than faded ones.
  sdl::TexRef sized(ImageInfo& info, int w, int h, std::uint8_t* alpha = nullptr);
  // Like plan and noteSize for the opacity of a resampled picture: faded in its pixels when it
  // was drawn at that size and opacity in the previous frame too (a fade in progress, changing
  // every frame, is not copied at every step).
  bool fadePlanned(const ImageInfo& info, int w, int h, std::uint8_t alpha) const;
  void noteFade(const ImageInfo& info, int w, int h, std::uint8_t alpha);
  sdl::TexRef placeholder();
  // The picture's pixels premultiplied (ARGB8888, as pixman reads them) for drawing it turned
  // at `kx` x `ky` screen pixels per file pixel: a copy halved per axis until it is no more than
  // twice the size it covers, so that a large picture shown small is not sampled whole. Null
  // when it cannot be made.
  SDL_Surface* sampled(ImageInfo& info, double kx, double ky);

  // A text's raster at `pixelScale`, made on first use (empty when it cannot be drawn).
  const TextRaster& text(const Text& t, double pixelScale);
  static std::string textKey(const Text& t);

  // The clock time of the frame being drawn (by default each frame is a 60th of a second on).
  void setTime(double nowMs) { nowMs_ = nowMs; }
  // Ends a frame: sizes noted become last frame's, idle texts and pictures over budget go.
  void endFrame();
  std::uint64_t frame() const { return frame_; }
  TextureCacheStats stats() const;

 private:
  struct Picture;
  struct Sizes;
  Picture& picture(ImageInfo& info);
  SDL_Surface* source(Picture& p, ImageInfo& info);
  // Frees the least recently drawn things not drawn this frame until `reserve` more bytes fit
  // in the budget (or nothing is left to free).
  void evict(std::size_t reserve);
  // Frees the pictures last drawn in a frame before `before`.
  void releaseBefore(std::uint64_t before);

  Assets& assets_;
  SDL_Renderer* r_ = nullptr;
  std::size_t budget_;
  std::uint64_t frame_ = 0;
  double nowMs_ = -1;  // never set: frames count as 60ths of a second
  // (frame, its time) of the recent frames, oldest first, back to the newest one at least the
  // idle time ago.
  std::deque<std::pair<std::uint64_t, double>> frameTimes_;
  std::unordered_map<const ImageInfo*, std::unique_ptr<Picture>> pictures_;
  std::unordered_map<const ImageInfo*, std::vector<std::uint64_t>> sizesNow_, sizesBefore_;
  std::unordered_map<const ImageInfo*, std::vector<std::uint64_t>> fadesNow_, fadesBefore_;
  struct {
    const ImageInfo* info = nullptr;
    Picture* picture = nullptr;
  } lastPicture_;
  struct Noted {
    const ImageInfo* info = nullptr;
    std::uint64_t size = 0, frame = 0;
  } lastNoted_;
  struct Use {
    const ImageInfo* info;
    std::uint64_t size;
    std::size_t op;  // the last operation that noted it
  };
  std::vector<Use> uses_;  // noted, not yet committed
  struct TextEntry {
    TextRaster raster;
    std::uint64_t lastUsed = 0;
  };
  std::unordered_map<std::string, TextEntry> texts_;
  sdl::TexRef placeholder_;
  TextureCacheStats stats_;
};

}  // namespace engine
