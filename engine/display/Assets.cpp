#include "engine/display/Assets.h"

#include "engine/backend/Fonts.h"

namespace engine {

struct ParticleDef {};

Assets::Assets(const Dirs& dirs, Console& console, const ContentArea& content)
    : dirs_(dirs), console_(console), content_(content), fonts_(std::make_unique<Fonts>(console)) {}
Assets::~Assets() = default;
ImageInfo& Assets::image(const std::string& path, BaseDir base) {
  auto& slot = images_[{static_cast<int>(base), path}];
  if (!slot) slot = std::make_unique<ImageInfo>();
  return *slot;
}
void Assets::reload(const std::string&, BaseDir) {}
std::shared_ptr<SDL_Surface> Assets::surface(ImageInfo& info) { return info.surface; }
std::shared_ptr<const ParticleDef> Assets::particles(const std::string&, BaseDir) { return nullptr; }
Fonts& Assets::fonts() { return *fonts_; }
std::filesystem::path Assets::resolve(const std::string& path, BaseDir) const { return dirs_.resources / path; }
void Assets::updateEmitters(double) {}
void Assets::registerEmitter(Emitter* e) { emitters_.push_back(e); }
void Assets::unregisterEmitter(Emitter*) {}

}  // namespace engine
