/*
 * Renders a small scene without a window and reads the pixels back, so that display tests can
 * check colours by content point. A test writes images into the fixture's resources folder, adds
 * objects to the stage, takes a frame and samples it, comparing colours with a tolerance. One
 * content area is computed from the pixel size and handed to the assets and the renderer, and the
 * sampling uses that same area to turn points into pixels.
 */
#pragma once
// A real headless renderer over a temporary resources folder, for display tests.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/backend/Renderer.h"
#include "engine/core/ContentArea.h"
#include "engine/display/Assets.h"
#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "support/TempDir.h"

namespace engine {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Color.
// The casts make the channels print as numbers, not characters.
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
}  // namespace engine

namespace engine::testing {

// Writes a w x h PNG of one colour (or left/right halves of two colours).
inline void writePng(const std::filesystem::path& p, int w, int h, Color left,
                     std::optional<Color> right = std::nullopt) {
  std::filesystem::create_directories(p.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The split is at w / 2 rounded down: with w = 5 the left colour fills columns 0 and 1, the
      // right one 2 to 4.
      const Color c = (right && x >= w / 2) ? *right : left;
      // Rows are stepped by pitch because SDL may pad them beyond 4 * w bytes.
      auto* px = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + 4 * x;
      px[0] = c.r;
      px[1] = c.g;
      px[2] = c.b;
      px[3] = c.a;
    }
  IMG_SavePNG(s, p.c_str());
  SDL_FreeSurface(s);
}

class DisplayFixture {
 public:
  explicit DisplayFixture(int pixelW = 320, int pixelH = 480)
      : content_(ContentArea::compute(pixelW, pixelH)),
        dirs_(Dirs::under(root_ / "resources", root_ / "home")) {
    std::filesystem::create_directories(dirs_.resources);
    dirs_.createAll();
    console_.setEcho(false);
    assets_ = std::make_unique<Assets>(dirs_, console_, content_);
    renderer_ = std::make_unique<Renderer>(
        *assets_, content_, RendererConfig{.pixelWidth = pixelW, .pixelHeight = pixelH});
  }
  ~DisplayFixture() {
    // Without these resets stage_, declared last, would be destroyed before the renderer and the
    // assets.
    renderer_.reset();
    assets_.reset();
  }

  std::filesystem::path resource(const std::string& rel) const { return dirs_.resources / rel; }
  Assets& assets() { return *assets_; }
  Renderer& renderer() { return *renderer_; }
  Console& console() { return console_; }
  const ContentArea& content() const { return content_; }
  const Dirs& dirs() const { return dirs_; }
  Group& stage() { return stage_; }

  Pixels frame() {
    renderer_->renderFrame(stage_);
    return renderer_->readFrame();
  }
  // The pixel under a content point.
  Color at(const Pixels& px, double cx, double cy) const {
    // With a scale of 2 and an offset of 10, content x 50 falls on pixel 110; fractions are cut
    // off.
    const int x = static_cast<int>(cx * content_.pixelScale + content_.offsetX);
    const int y = static_cast<int>(cy * content_.pixelScale + content_.offsetY);
    return px.at(x, y);
  }
  std::size_t consoleLinesWith(const std::string& needle) const {
    std::size_t n = 0;
    // Counts matching lines, so a line holding the text twice adds one.
    for (const auto& l : console_.lines()) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  // Declared before dirs_, whose paths are built from it.
  test::TempDir root_{"display"};
  ContentArea content_;
  Dirs dirs_;
  Console console_;
  std::unique_ptr<Assets> assets_;
  std::unique_ptr<Renderer> renderer_;
  Group stage_;
};

// Alpha is not compared. With the default tolerance a channel of 247 passes for 255, and 246 does
// not.
inline bool near(Color c, Color want, int tol = 8) {
  return std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol &&
         std::abs(c.b - want.b) <= tol;
}

constexpr Color kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

}  // namespace engine::testing
