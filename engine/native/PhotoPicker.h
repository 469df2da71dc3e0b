#pragma once
// The photo library picker and the camera. On a desktop both offer the images of the pictures
// folder; one is open at a time.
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
              std::filesystem::path pictures);

  // Opens `source` ("library" or "camera"); one already open is answered with nothing first.
  // `done` runs on behalf of `owner` and is dropped once it has gone; a completion without an
  // owner is refused and nothing opens.
  void open(const std::string& source, PhotoDone done, LifeToken::Watch owner);
  // Which source is open: "library", "camera" or empty.
  std::string source() const { return view_ ? source_ : std::string(); }
  // Answers the open picker; false when none of that source is open.
  bool answer(const std::string& source, std::optional<std::filesystem::path> file);

 private:
  void close();

  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  std::filesystem::path pictures_;
  Group* view_ = nullptr;
  std::string source_;
  OwnedCallback<std::optional<std::filesystem::path>> done_;
};

}  // namespace engine
