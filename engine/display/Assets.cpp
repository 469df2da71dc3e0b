#include "engine/display/Assets.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "../backend/Fonts.h"
#include "Particles.h"
#include "engine/display/Objects.h"
#include "engine/display/PictureFile.h"
#include "engine/storage/BoundedJson.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

std::shared_ptr<SDL_Surface> decode(const std::filesystem::path& file) {
  SDL_Surface* s = IMG_Load(file.c_str());
  if (!s) return nullptr;
  return std::shared_ptr<SDL_Surface>(s, SDL_FreeSurface);
}

// Whether a picture with an alpha channel has every pixel opaque all the same (a PNG saved with
// alpha it does not use): such a picture is then copied rather than blended, several times
// cheaper in the software blitter. One pass over the pixels when the file is read.
bool everyPixelOpaque(SDL_Surface& s) {
  const SDL_PixelFormat& f = *s.format;
  if (f.BytesPerPixel != 4 || f.Amask == 0 || SDL_MUSTLOCK(&s)) return false;
  for (int y = 0; y < s.h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s.pixels) +
                                                      static_cast<std::ptrdiff_t>(y) * s.pitch);
    for (int x = 0; x < s.w; ++x)
      if ((row[x] & f.Amask) != f.Amask) return false;
  }
  return true;
}

// "graphics/bg.png" -> "graphics/bg@2x.png"
std::filesystem::path highResName(const std::filesystem::path& p) {
  std::filesystem::path out = p;
  out.replace_filename(p.stem().string() + "@2x" + p.extension().string());
  return out;
}

}  // namespace

Assets::Assets(const Dirs& dirs, Console& console, const ContentArea& content)
    : dirs_(dirs), console_(console), content_(content), fonts_(std::make_unique<Fonts>(console)) {
  static bool imgReady = false;
  if (!imgReady) {
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    imgReady = true;
  }
}

Assets::~Assets() = default;

std::filesystem::path Assets::resolve(const std::string& path, BaseDir base) const {
  const std::filesystem::path p(path);
  if (p.is_absolute()) return p;
  switch (base) {
    case BaseDir::Documents:
      return dirs_.documents / p;
    case BaseDir::Caches:
      return dirs_.caches / p;
    case BaseDir::Resources:
      break;
  }
  return dirs_.resources / p;
}

std::pair<std::filesystem::path, double> Assets::chooseFile(const std::string& path,
                                                            BaseDir base) const {
  const std::filesystem::path plain = resolve(path, base);
  if (content_.useHighRes()) {
    std::error_code ec;
    const std::filesystem::path hi = highResName(plain);
    // With no @2x file the plain one is used at scale 1, even on a high-resolution screen; the
    // error_code overload keeps a failed lookup from throwing.
    if (std::filesystem::is_regular_file(hi, ec)) return {hi, 2.0};
  }
  return {plain, 1.0};
}

namespace {

// A file whose time cannot be read gives the default pair, so a missing picture compares equal
// until the file appears and its stamp changes.
std::pair<std::filesystem::file_time_type, std::uintmax_t> stampOf(const std::filesystem::path& f) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(f, ec);
  if (ec) return {};
  const auto n = std::filesystem::file_size(f, ec);
  return {t, ec ? 0 : n};
}

}  // namespace

ImageInfo& Assets::image(const std::string& path, BaseDir base) {
  auto& slot = images_[{static_cast<int>(base), path}];
  if (!slot) slot = std::make_unique<ImageInfo>();
  ImageInfo& info = *slot;
  if (!info.file.empty()) {  // known already, found or not
    // The app's own resources never change; anything else (documents, caches, a picked photo
    // given by its full path) may have been rewritten or may have appeared.
    if (base == BaseDir::Resources && !std::filesystem::path(path).is_absolute()) return info;
    const auto [file, scale] = chooseFile(path, base);
    const auto [modified, bytes] = stampOf(file);
    if (file == info.file && modified == info.modified && bytes == info.bytes) return info;
    const int gen = info.generation + 1;
    info = ImageInfo{};
    info.generation = gen;
  }
  const auto [file, scale] = chooseFile(path, base);
  info.file = file;
  info.fileScale = scale;
  std::tie(info.modified, info.bytes) = stampOf(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    console_.reportOnce("image:" + file.string(), "missing image: " + path);
    return info;
  }
  // The app's own pictures are known; anything else is sized from its header first.
  info.fromOutside = base != BaseDir::Resources || std::filesystem::path(path).is_absolute();
  int sourceW = 0, sourceH = 0;
  if (info.fromOutside) {
    std::string why;
    if (auto pic = decodePictureFile(file, outsideLimits(), &why)) {
      info.surface = std::move(pic->surface);
      sourceW = pic->sourceWidth;
      sourceH = pic->sourceHeight;
    } else {
      console_.reportOnce("image:" + file.string(), "cannot decode image " + path + ": " + why);
      return info;
    }
  } else {
    info.surface = decode(file);
    if (!info.surface) {
      console_.reportOnce("image:" + file.string(),
                          "cannot decode image " + path + ": " + IMG_GetError());
      return info;
    }
    sourceW = info.surface->w;
    sourceH = info.surface->h;
  }
  info.found = true;
  const Uint32 format = info.surface->format->format;
  info.opaque = !SDL_ISPIXELFORMAT_INDEXED(format) && !SDL_HasColorKey(info.surface.get()) &&
                (!SDL_ISPIXELFORMAT_ALPHA(format) || everyPixelOpaque(*info.surface));
  info.pixelWidth = info.surface->w;
  info.pixelHeight = info.surface->h;
  // The natural size is the file's, however far it was reduced.
  info.width = sourceW / scale;
  info.height = sourceH / scale;
  return info;
}

void Assets::reload(const std::string& path, BaseDir base) {
  auto it = images_.find({static_cast<int>(base), path});
  if (it == images_.end()) return;
  ImageInfo& info = *it->second;
  const int gen = info.generation + 1;
  // The emptied file name makes image() load in full, while the generation rises only once per
  // reload.
  info = ImageInfo{};
  info.generation = gen;
  image(path, base);  // the natural size is wanted right away for layout
}

std::shared_ptr<SDL_Surface> Assets::surface(ImageInfo& info) {
  if (!info.surface && info.found) {
    if (info.fromOutside) {
      auto pic = decodePictureFile(info.file, outsideLimits());
      // Rewritten since to something larger: drawn as it was decoded first, or not at all.
      if (pic && pic->surface->w == info.pixelWidth && pic->surface->h == info.pixelHeight)
        info.surface = std::move(pic->surface);
    } else {
      info.surface = decode(info.file);
    }
  }
  return info.surface;
}

std::size_t Assets::releaseUndrawn(double nowMs, double keepMs) {
  std::size_t freed = 0;
  for (auto& [key, info] : images_) {
    if (!info->surface) {
      info->heldSinceMs = -1;
    } else if (info->heldSinceMs < 0 || info->heldSinceMs > nowMs) {
      info->heldSinceMs = nowMs;
    } else if (nowMs - info->heldSinceMs >= keepMs) {
      freed += static_cast<std::size_t>(info->surface->pitch) * info->surface->h;
      info->surface.reset();
      info->heldSinceMs = -1;
    }
  }
  return freed;
}

std::shared_ptr<const ParticleDef> Assets::particles(const std::string& jsonPath, BaseDir base) {
  const auto key = std::make_pair(static_cast<int>(base), jsonPath);
  if (auto it = particles_.find(key); it != particles_.end()) return it->second;
  std::shared_ptr<const ParticleDef> out;
  const std::filesystem::path file = resolve(jsonPath, base);
  const auto bytes = Storage::readFile(file);
  if (!bytes) {
    console_.reportOnce("particles:" + file.string(), "missing particle file: " + jsonPath);
  } else {
    std::string why;
    const auto j = parseBoundedJson(*bytes, kDocumentLimits, &why);
    std::optional<ParticleDef> def = j ? parseParticleDef(*j, &why) : std::nullopt;
    if (def)
      out = std::make_shared<const ParticleDef>(std::move(*def));
    else
      console_.reportOnce("particles:" + file.string(),
                          "broken particle file " + jsonPath + ": " + why);
  }
  // A null result is stored too, so a missing or broken file is not read again; unlike pictures, a
  // file rewritten later goes unnoticed.
  particles_[key] = out;
  return out;
}

PictureLimits Assets::outsideLimits() const {
  // Nothing from outside is drawn larger than the screen, so no more pixels than the screen's
  // are kept of it.
  const int side = std::max(
      1, static_cast<int>(std::ceil(std::max(content_.viewableWidth, content_.viewableHeight) *
                                    content_.pixelScale)));
  return PictureLimits{.maxWidth = side, .maxHeight = side};
}

Fonts& Assets::fonts() { return *fonts_; }

void Assets::updateEmitters(double dtSeconds) {
  // An emitter's update never adds or frees emitters, but copy anyway: cheap and safe.
  const std::vector<Emitter*> live = *emitters_;
  for (Emitter* e : live)
    if (!e->isRemoved()) e->update(dtSeconds);
}

// The caller gets a weak handle, so an emitter does not keep the list alive and can tell when it
// is gone.
std::weak_ptr<Assets::EmitterRegistry> Assets::registerEmitter(Emitter* e) {
  emitters_->push_back(e);
  return emitters_;
}

}  // namespace engine
