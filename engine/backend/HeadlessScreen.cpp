/*
 * Renders without a window: an SDL software renderer draws into a memory surface, from which
 * read() copies the pixels out.
 */
#include <SDL2/SDL.h>

#include "Screen.h"

namespace engine {

namespace {

class HeadlessScreen final : public Screen {
 public:
  HeadlessScreen(int w, int h, std::string& error) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface_) r_ = SDL_CreateSoftwareRenderer(surface_);
    if (!r_) error = std::string("cannot create the renderer: ") + SDL_GetError();
  }
  ~HeadlessScreen() override {
    // The renderer draws into the surface, so it goes first.
    if (r_) SDL_DestroyRenderer(r_);
    if (surface_) SDL_FreeSurface(surface_);
  }
  void present() override { SDL_RenderPresent(r_); }
  bool read(std::vector<std::uint32_t>& argb, int w, int h) override {
    // SDL reads the entire target here, so w and h must be the target's size for the buffer to
    // fit.
    argb.resize(static_cast<std::size_t>(w) * h);
    return SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4) == 0;
  }

 private:
  SDL_Surface* surface_ = nullptr;
};

}  // namespace

std::unique_ptr<Screen> makeHeadlessScreen(int w, int h, std::string& error) {
  auto s = std::make_unique<HeadlessScreen>(w, h, error);
  if (!s->renderer()) return nullptr;
  return s;
}

}  // namespace engine
