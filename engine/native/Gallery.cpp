/*
 * Copies an image into the pictures folder under the first free numbered name and remembers the
 * copy; the bytes are read whole before anything is written.
 */
#include "Gallery.h"

#include <string>
#include <system_error>

#include "engine/storage/Storage.h"
#include "engine/util/Console.h"

namespace fs = std::filesystem;

namespace engine {

Gallery::Gallery(fs::path pictures, Console& console)
    : pictures_(std::move(pictures)), console_(console) {}

bool Gallery::save(const fs::path& image) {
  std::error_code ec;
  fs::create_directories(pictures_, ec);
  std::string ext = image.extension().string();
  if (ext.empty()) ext = ".jpg";
  fs::path target;
  // Numbering starts after this run's count and skips names on disk: with photo-1.jpg there and
  // nothing saved yet, a .jpg becomes photo-2.jpg.
  for (int n = static_cast<int>(saved_.size()) + 1;; ++n) {
    target = pictures_ / ("photo-" + std::to_string(n) + ext);
    if (!fs::exists(target, ec)) break;
  }
  auto bytes = Storage::readFile(image);
  if (!bytes || !Storage::writeFileAtomic(target, *bytes)) {
    console_.print("gallery: could not save " + image.string());
    return false;
  }
  saved_.push_back(target);
  return true;
}

}  // namespace engine
