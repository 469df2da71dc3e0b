#pragma once
// What the display objects need to know about files before anything is drawn: where an image
// path resolves to (the "@2x" file at high resolution), its natural size, the fonts, and the
// particle definitions. Decoded files are cached here per resolved path; textures are made
// lazily by the renderer. Owned by the runtime; outlives every display object.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ContentArea.h"
#include "engine/storage/Storage.h"

struct SDL_Surface;

namespace engine {

class Console;
class Fonts;
class Emitter;
struct ParticleDef;
struct PictureLimits;

struct ImageInfo {
  std::filesystem::path file;  // the file drawn (maybe the "@2x" one); empty when missing
  bool found = false;
  double fileScale = 1;  // 2 for an "@2x" file
  int pixelWidth = 0, pixelHeight = 0;
  double width = 0, height = 0;  // natural size in content units (pixels / fileScale)
  int generation = 0;            // bumped when the file is reloaded
  // What the file looked like when read, to notice it was rewritten or has appeared since.
  std::filesystem::file_time_type modified{};
  std::uintmax_t bytes = 0;
  // From the documents or caches folder or a full path: decoded within outsideLimits().
  bool fromOutside = false;
  // Decoded pixels, kept until the renderer has made its texture (then it may drop them).
  std::shared_ptr<SDL_Surface> surface;
  double heldSinceMs = -1;  // when releaseUndrawn first saw `surface` here
  // Every pixel opaque (no alpha or an alpha of 255 throughout, no palette, no colour key): what it
  // covers whole does not show.
  bool opaque = false;
};

class Assets {
 public:
  Assets(const Dirs& dirs, Console& console, const ContentArea& content);
  ~Assets();
  Assets(const Assets&) = delete;
  Assets& operator=(const Assets&) = delete;

  // Resolves and decodes `path` under `base` on first use; a missing or undecodable file is
  // reported once by name and comes back with found = false. Files in the documents and caches
  // folders, and files given by a full path, are looked at again on each call (a new photo or a
  // finished download under the same name is read anew); the app's resources never change. The
  // reference stays valid for the life of the Assets.
  ImageInfo& image(const std::string& path, BaseDir base);
  // Forgets what is known of the file (it was rewritten); the next draw reloads it.
  void reload(const std::string& path, BaseDir base);
  // The decoded pixels of an image, decoding again if the renderer dropped them.
  std::shared_ptr<SDL_Surface> surface(ImageInfo& info);
  // Frees the pixels decoded to size a picture that the renderer has not taken within
  // `keepMs` of `nowMs` (the caller's clock; called now and then): the pages of a list never
  // scrolled to, a button's pressed look, a file looked at only to see whether it exists.
  // Decoded again when drawn after all. Returns the bytes freed.
  std::size_t releaseUndrawn(double nowMs, double keepMs);

  // Parsed particle definition; null (reported once) when the file is missing or broken.
  std::shared_ptr<const ParticleDef> particles(const std::string& jsonPath, BaseDir base);

  // What is kept of a picture from outside: no more pixels than the screen's, either way.
  PictureLimits outsideLimits() const;

  Fonts& fonts();
  Console& console() const { return console_; }
  const ContentArea& content() const { return content_; }
  const Dirs& dirs() const { return dirs_; }
  std::filesystem::path resolve(const std::string& path, BaseDir base) const;
  // The file drawn for `path`: its "@2x" twin at high resolution when there is one.
  std::pair<std::filesystem::path, double> chooseFile(const std::string& path, BaseDir base) const;

  // Live emitters register themselves; the runtime ticks them once per frame. The registry
  // handle lets an emitter that outlives the Assets unregister safely.
  using EmitterRegistry = std::vector<Emitter*>;
  void updateEmitters(double dtSeconds);
  std::weak_ptr<EmitterRegistry> registerEmitter(Emitter* e);
  std::size_t liveEmitters() const { return emitters_->size(); }

 private:
  Dirs dirs_;
  Console& console_;
  const ContentArea& content_;
  std::unique_ptr<Fonts> fonts_;
  std::map<std::pair<int, std::string>, std::unique_ptr<ImageInfo>> images_;
  std::map<std::pair<int, std::string>, int> generations_;
  std::map<std::pair<int, std::string>, std::shared_ptr<const ParticleDef>> particles_;
  std::shared_ptr<EmitterRegistry> emitters_ = std::make_shared<EmitterRegistry>();
};

}  // namespace engine
