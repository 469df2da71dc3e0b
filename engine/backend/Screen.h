#pragma once
// Where the renderer's frames go: a window on the desktop, or memory (headless). Both give an
// SDL renderer drawing the device screen at its pixel size; the window then shows that screen
// scaled to fit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/Types.h"

struct SDL_Renderer;
struct SDL_Window;

namespace engine {

struct RendererConfig;

class Screen {
 public:
  virtual ~Screen() = default;
  SDL_Renderer* renderer() const { return r_; }
  virtual SDL_Window* window() const { return nullptr; }
  // Makes the device screen the render target.
  virtual void beginFrame() {}
  // Shows what the device screen holds now.
  virtual void present() = 0;
  // A change of the window's size, which the device screen's pixels do not depend on.
  virtual std::uint64_t outputSignature() const { return 0; }
  // The device screen's pixels, ARGB8888 rows; false when they cannot be read.
  virtual bool read(std::vector<std::uint32_t>& argb, int w, int h) = 0;
  // A window point (mouse) to a device pixel.
  virtual Point toDevicePixel(int x, int y) const { return {double(x), double(y)}; }

 protected:
  SDL_Renderer* r_ = nullptr;
};

// The software renderer on a surface of the device's size. Null (and `error`) on failure.
std::unique_ptr<Screen> makeHeadlessScreen(int w, int h, std::string& error);
// A desktop window showing the device screen scaled to fit. Null (and `error`) on failure.
std::unique_ptr<Screen> makeWindowScreen(const RendererConfig& config, std::string& error);

}  // namespace engine
