#pragma once
// The device's photo gallery: on a desktop, copies under fresh names in the pictures folder.
#include <filesystem>
#include <vector>

namespace engine {

class Console;

class Gallery {
 public:
  Gallery(std::filesystem::path pictures, Console& console);

  // Copies an image file in as "photo-N" with the image's extension (".jpg" when it has none);
  // false, and a console line, when it could not be read or written.
  bool save(const std::filesystem::path& image);
  // The copies this run saved, oldest first.
  const std::vector<std::filesystem::path>& saved() const { return saved_; }

 private:
  std::filesystem::path pictures_;
  Console& console_;
  std::vector<std::filesystem::path> saved_;
};

}  // namespace engine
