#include "engine/backend/Fonts.h"

namespace engine {

Fonts::Fonts(Console& console) : console_(console) {}
Fonts::~Fonts() = default;
std::filesystem::path Fonts::resolve(const std::string&) { return {}; }
std::vector<std::string> Fonts::installedNames() const { return {}; }
TTF_Font* Fonts::open(const std::string&, int) { return nullptr; }

}  // namespace engine
