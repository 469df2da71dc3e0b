#pragma once
// What a picked or taken photo file holds, read from its header alone, so that a file that is
// not a picture or is too big to decode on a phone is turned away before it is loaded.
#include <filesystem>
#include <optional>

namespace app::photo {

struct PhotoSize {
  int width = 0, height = 0;
};

// Longest side, in pixels, of a photo the feature accepts: a phone camera's full-size picture
// fits, a picture whose decoded pixels would need hundreds of megabytes does not.
inline constexpr int kMaxPhotoSide = 6000;

enum class PhotoProblem { None, NotAPicture, TooLarge };

struct PhotoCheck {
  PhotoProblem problem = PhotoProblem::None;
  PhotoSize size;
};

// The size of a PNG or JPEG file from its header; nothing when the file is neither or its
// header is broken.
std::optional<PhotoSize> readPhotoSize(const std::filesystem::path& file);
PhotoCheck checkPhotoFile(const std::filesystem::path& file);

}  // namespace app::photo
