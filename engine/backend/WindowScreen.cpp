#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Renderer.h"
#include "Screen.h"

namespace engine {

namespace {

// Whether an accelerated renderer draws through OpenGL on a CPU rasteriser (Mesa's llvmpipe and
// the like), which is what a machine without a GPU driver gets: its worker threads kept a
// windowed simulator busy on several cores while nothing moved.
bool drawsOnCpuGl(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || !info.name ||
      std::string(info.name).rfind("opengl", 0) != 0)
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

class WindowScreen final : public Screen {
 public:
  WindowScreen(const RendererConfig& config, std::string& error)
      : pw_(config.pixelWidth), ph_(config.pixelHeight) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no video: ") + SDL_GetError();
        return;
      }
      videoInited_ = true;
    }
    int ww = config.windowWidth, wh = config.windowHeight;
    if (ww <= 0 || wh <= 0) {
      // The device at full size when it fits in most of the desktop, scaled down otherwise.
      SDL_Rect usable{0, 0, pw_, ph_};
      SDL_GetDisplayUsableBounds(0, &usable);
      const double s = std::min({1.0, 0.9 * usable.w / pw_, 0.9 * usable.h / ph_});
      ww = std::max(1, static_cast<int>(pw_ * s));
      wh = std::max(1, static_cast<int>(ph_ * s));
    }
    window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               ww, wh, SDL_WINDOW_RESIZABLE);
    if (window_) {
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
      r_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
      // Unless a driver was asked for by name, GL emulated on the CPU gives way to SDL's own
      // software renderer: same pixels, a fraction of the processor time.
      if (r_ && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && drawsOnCpuGl(r_)) {
        SDL_DestroyRenderer(r_);
        r_ = nullptr;
      }
      if (!r_) {
        // The window's pixels then go straight to the display rather than through GL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        r_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
      }
      if (r_)
        screen_ =
            SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pw_, ph_);
    }
    if (!r_ || !screen_) error = std::string("cannot create the renderer: ") + SDL_GetError();
  }
  ~WindowScreen() override {
    if (screen_) SDL_DestroyTexture(screen_);
    if (r_) SDL_DestroyRenderer(r_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoInited_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool ok() const { return r_ && screen_; }
  SDL_Window* window() const override { return window_; }
  void beginFrame() override { SDL_SetRenderTarget(r_, screen_); }
  void present() override {
    SDL_SetRenderTarget(r_, nullptr);
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
    SDL_RenderClear(r_);
    const SDL_Rect fit = windowFit();
    SDL_RenderCopy(r_, screen_, nullptr, &fit);
    SDL_RenderPresent(r_);
  }
  std::uint64_t outputSignature() const override {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r_, &ow, &oh);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ow)) << 32) |
           static_cast<std::uint32_t>(oh);
  }
  bool read(std::vector<std::uint32_t>& argb, int w, int h) override {
    argb.resize(static_cast<std::size_t>(w) * h);
    SDL_Texture* prev = SDL_GetRenderTarget(r_);
    SDL_SetRenderTarget(r_, screen_);
    const bool ok =
        SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4) == 0;
    SDL_SetRenderTarget(r_, prev);
    return ok;
  }
  Point toDevicePixel(int wx, int wy) const override {
    // Mouse coordinates are window points; the fit is in output pixels.
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(r_, &ow, &oh);
    const double sx = double(ow) / std::max(1, ww), sy = double(oh) / std::max(1, wh);
    const SDL_Rect fit = windowFit();
    return {(wx * sx - fit.x) * pw_ / std::max(1, fit.w),
            (wy * sy - fit.y) * ph_ / std::max(1, fit.h)};
  }

 private:
  SDL_Rect windowFit() const {
    int ww = pw_, wh = ph_;
    SDL_GetRendererOutputSize(r_, &ww, &wh);
    const double s = std::min(double(ww) / pw_, double(wh) / ph_);
    const int w = static_cast<int>(pw_ * s), h = static_cast<int>(ph_ * s);
    return {(ww - w) / 2, (wh - h) / 2, w, h};
  }

  int pw_, ph_;
  bool videoInited_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Texture* screen_ = nullptr;  // the device screen, scaled into the window
};

}  // namespace

std::unique_ptr<Screen> makeWindowScreen(const RendererConfig& config, std::string& error) {
  auto s = std::make_unique<WindowScreen>(config, error);
  if (!s->ok()) return nullptr;
  return s;
}

}  // namespace engine
