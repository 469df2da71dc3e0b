#include "engine/backend/Renderer.h"

namespace engine {

struct Renderer::Impl {
  RendererConfig config;
  std::string error = "not implemented yet";
};

Renderer::Renderer(Assets&, const ContentArea&, RendererConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
}
Renderer::~Renderer() = default;
bool Renderer::ok() const { return false; }
const std::string& Renderer::error() const { return impl_->error; }
const RendererConfig& Renderer::config() const { return impl_->config; }
void Renderer::renderFrame(const Group&) {}
void Renderer::renderFrame(const std::vector<const DisplayObject*>&) {}
bool Renderer::savePng(const std::filesystem::path&) { return false; }
bool Renderer::saveJpeg(const DisplayObject&, const std::filesystem::path&, int) { return false; }
bool Renderer::saveImage(const DisplayObject&, const std::filesystem::path&, int) { return false; }
Pixels Renderer::readFrame() { return {}; }
Point Renderer::windowToContent(int x, int y) const { return {double(x), double(y)}; }
RenderStats Renderer::stats() const { return {}; }
SDL_Renderer* Renderer::sdl() const { return nullptr; }
SDL_Window* Renderer::window() const { return nullptr; }

}  // namespace engine
