#pragma once
// The photo library picker and the camera. On a desktop both offer the images of the pictures
// folder as a grid of thumbnails (decoded once into small pictures in the caches folder, so an
// open picker draws small textures only); one is open at a time. In the simulator, the first
// time a picker opens, the pictures a game ships in resources/sample-pictures/ are copied into
// the pictures folder, so that there is something to choose.
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"
#include "engine/native/Native.h"

namespace engine {

class Assets;

class PhotoPicker {
 public:
  PhotoPicker(Group& layer, Assets& assets, const ContentArea& content,
              std::filesystem::path pictures, std::filesystem::path caches = {},
              std::filesystem::path samples = {});

  // Opens `source` ("library" or "camera"); one already open is answered with nothing first.
  // `done` runs on behalf of `owner` and is dropped once it has gone; a completion without an
  // owner is refused and nothing opens.
  void open(const std::string& source, PhotoDone done, Owner owner);
  // Which source is open: "library", "camera" or empty.
  std::string source() const { return view_ ? source_ : std::string(); }
  // Answers the open picker; false when none of that source is open.
  bool answer(const std::string& source, std::optional<std::filesystem::path> file);

 private:
  void close();
  void placeSamples();
  // The file's thumbnail in the caches folder, made when missing; empty when it cannot be read.
  std::filesystem::path thumbnail(const std::filesystem::path& file, int pixels);

  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  std::filesystem::path pictures_, caches_, samples_;
  Group* view_ = nullptr;
  std::string source_;
  OwnedCallback<std::optional<std::filesystem::path>> done_;
};

}  // namespace engine
