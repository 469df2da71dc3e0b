/*
 * Measures a photo file without decoding its picture: the file's bytes are read whole, width and
 * height come from the header, and the check turns a missing size or an overlong side into a
 * problem code.
 */
#include "app/photo/PhotoFile.h"

#include <fstream>
#include <string>

#include "engine/display/PictureFile.h"

namespace app::photo {

std::optional<PhotoSize> readPhotoSize(const std::filesystem::path& file) {
  // The engine would not decode a larger file either; past that, it is no picture to the game.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  if (ec || bytes > engine::PictureLimits{}.maxFileBytes) return std::nullopt;
  std::string data(static_cast<std::size_t>(bytes), '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return std::nullopt;
  const auto header = engine::readPictureHeader(data);
  if (!header) return std::nullopt;
  return PhotoSize{header->width, header->height};
}

PhotoCheck checkPhotoFile(const std::filesystem::path& file) {
  const auto size = readPhotoSize(file);
  // A missing, unreadable or oversized file and a broken header all end here as one problem.
  if (!size) return {.problem = PhotoProblem::NotAPicture, .size = {}};
  if (size->width > kMaxPhotoSide || size->height > kMaxPhotoSide)
    return {.problem = PhotoProblem::TooLarge, .size = *size};
  return {.size = *size};
}

}  // namespace app::photo
