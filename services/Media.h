#pragma once
// The picture formats the servers take: recognising them, and turning an upload into a clean copy.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "services/Store.h"

namespace services {

// "image/png" or "image/jpeg" by the file's signature; nothing for anything else.
std::optional<std::string> pictureMime(const std::string& bytes);

enum class PhotoProblem {
  notPicture,   // neither a PNG nor a JPEG signature
  undecodable,  // the signature, but not a whole picture behind it
  tooLarge,     // wider or taller than allowed
};

struct CleanPhoto {
  Picture picture;
  int width = 0, height = 0;
};

// Decodes a PNG or JPEG completely (libpng, libjpeg) and encodes the pixels again in the same
// format, so that what is stored and served is a picture and nothing else: no metadata (such as a
// location), no bytes after the image, no file that only starts like one. Pictures wider or taller
// than `maxSide` are refused from their header, before any pixels are decoded. A JPEG that the
// library can only read with warnings (torn, corrupt data) counts as undecodable.
std::variant<CleanPhoto, PhotoProblem> reencodePhoto(std::string_view bytes, int maxSide);

struct PictureSize {
  int width = 0, height = 0;
};
// The size a PNG or JPEG states in its header, without decoding it; nothing when the bytes
// state none.
std::optional<PictureSize> pictureSize(std::string_view bytes);

}  // namespace services
