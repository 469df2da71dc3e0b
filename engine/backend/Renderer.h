#pragma once
// Draws the display tree with SDL2. One renderer per runtime, onto a Screen: a window showing
// the device screen scaled to fit, or headless (a software renderer on a memory surface of the
// device's pixel size). Each frame is first summed up operation by operation; only the boxes
// where it differs from the screen's last frame are drawn again (nothing at all when nothing
// changed), over a kept copy of what lies under everything that changed recently; while frame
// after frame changes everywhere, frames are drawn whole without the summary. Pictures are
// resampled once to the pixel size they are drawn at and kept while that size holds, so a steady
// frame blits unscaled pixels; texts are rasterised at device pixels.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ContentArea.h"
#include "engine/display/Types.h"

struct SDL_Renderer;
struct SDL_Window;

namespace engine {

class Assets;
class DisplayObject;
class Group;

struct RendererConfig {
  int pixelWidth = 320, pixelHeight = 480;  // the device screen
  bool headless = true;
  std::string title{};  // window title
  // Window size on the desktop; 0 and 0: the device size scaled down to fit the desktop.
  int windowWidth = 0, windowHeight = 0;
  Color clearColor = {0, 0, 0, 255};  // behind the content and in the letterbox bars
  // Draw again only what changed since the last frame; false draws every frame whole (the
  // same pixels, for comparing).
  bool partialRedraw = true;
  // Bytes the decoded pictures and their resampled textures may hold; 0: as many as the screen
  // needs (pictureBudgetFor).
  std::size_t pictureBudget = 0;
};

// The picture budget of a screen of w x h pixels: three screens' worth of pixels, at least
// 12 MiB and at most 32 MiB. A small phone draws less and so keeps less.
std::size_t pictureBudgetFor(int w, int h);

// The frame read back from the screen (device pixels, RGBA).
struct Pixels {
  int width = 0, height = 0;
  std::vector<Color> data;
  Color at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
};

// How many expensive operations the caches let through (benchmarks and tests).
struct RenderStats {
  std::uint64_t imageLoads = 0;   // image files decoded
  std::uint64_t resamples = 0;    // pictures resampled to the size they are drawn at
  std::uint64_t textRenders = 0;  // texts rasterised
  std::uint64_t frames = 0;       // frames that drew anything
  std::uint64_t textsCached = 0;  // text textures held now
  std::uint64_t scaledDraws = 0;  // pictures and texts stretched while drawing
  std::uint64_t pixelsDrawn = 0;  // pixels of the screen drawn again, all frames together
  // Pixels of the backdrop (the frame's unchanging bottom, kept aside) drawn again.
  std::uint64_t backdropPixels = 0;
  std::size_t pictureBytes = 0;  // held by pictures now
  // Pixels of turned pictures sampled (software renderer), all frames together.
  std::uint64_t turnedPixels = 0;
};

class Renderer {
 public:
  // Check ok() after construction: SDL video or renderer creation may fail (no display).
  Renderer(Assets& assets, const ContentArea& content, RendererConfig config);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool ok() const;
  const std::string& error() const;
  const RendererConfig& config() const;

  // Clears, draws each layer in order (the stage, then the native layer above it), letterboxed
  // per the content area, and presents.
  void renderFrame(const Group& root);
  void renderFrame(const std::vector<const DisplayObject*>& layers);

  // The next frame is drawn whole (a window whose pixels the desktop may have lost).
  void invalidate();
  // The time of the frames drawn from now on (the runtime's clock, virtual when headless):
  // pictures not drawn for a while go by this clock, so a game at rest that draws few frames
  // still gives up what it left. Without it, each frame counts as a 60th of a second.
  void setTime(double nowMs);

  // PNG of the last frame at device pixels. False (and a console line) on failure.
  bool savePng(const std::filesystem::path& path);
  // Renders one object alone (nothing behind or above it, drawn even if hidden, with its own
  // alpha) over its content bounds at device pixel density and writes a JPEG (quality 0-100,
  // clear parts black) or, with a ".png" path, a PNG with transparency. Atomic: the file is
  // written beside the target and renamed. False (and a console line) on failure.
  bool saveJpeg(const DisplayObject& object, const std::filesystem::path& path, int quality = 90);
  bool saveImage(const DisplayObject& object, const std::filesystem::path& path, int quality = 90);

  // The last frame (headless and windowed) in device pixels.
  Pixels readFrame();
  // Window pixel (mouse) to content units; headless: device pixel to content units.
  Point windowToContent(int windowX, int windowY) const;

  RenderStats stats() const;
  SDL_Renderer* sdl() const;   // for baselines in benchmarks
  SDL_Window* window() const;  // null when headless

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
