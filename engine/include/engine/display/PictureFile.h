#pragma once
// Pictures that come from outside the app (downloads, picked photos, anything in the documents or
// caches folders) are sized from their header before any pixel is decoded: a small file can hold
// a picture whose pixels need gigabytes. One larger than what will be drawn is decoded reduced,
// a row at a time, so its full size never exists in memory; one beyond any use is refused.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Surface;

namespace engine {

enum class PictureFormat { Png, Jpeg };

struct PictureHeader {
  PictureFormat format = PictureFormat::Png;
  int width = 0, height = 0;
  bool interlaced = false;  // PNG only: such a picture cannot be read a row at a time
};

// The format and size from the header alone; nothing when the bytes are neither a PNG nor a JPEG
// or the header is broken or names an empty picture.
std::optional<PictureHeader> readPictureHeader(std::string_view bytes);

struct PictureLimits {
  // The decoded picture is no larger than this: reduced by the smallest whole factor that fits.
  int maxWidth = 2048, maxHeight = 2048;
  // A source of more pixels is refused, whatever it would be reduced to: even reading its rows
  // costs too long on the thread that draws.
  std::uint64_t maxSourcePixels = std::uint64_t{1} << 26;
  std::size_t maxFileBytes = std::size_t{64} << 20;
};

struct DecodedPicture {
  std::shared_ptr<SDL_Surface> surface;
  int sourceWidth = 0, sourceHeight = 0;  // as the header says
  int factor = 1;                         // source pixels per decoded pixel, each way
};

// Decodes within `limits`; nothing (with the reason in `why`) when the picture is refused or
// broken.
std::optional<DecodedPicture> decodePicture(std::string_view bytes, const PictureLimits& limits,
                                            std::string* why = nullptr);
std::optional<DecodedPicture> decodePictureFile(const std::filesystem::path& file,
                                                const PictureLimits& limits,
                                                std::string* why = nullptr);

}  // namespace engine
