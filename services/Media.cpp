#include "services/Media.h"

namespace services {

std::optional<std::string> pictureMime(const std::string& b) {
  static const char png[] = "\x89PNG\r\n\x1a\n";
  if (b.size() > 8 && b.compare(0, 8, png, 8) == 0) return "image/png";
  if (b.size() > 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
      static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF) {
    return "image/jpeg";
  }
  return std::nullopt;
}

}  // namespace services
