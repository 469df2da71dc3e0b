#pragma once
// Recognising the picture formats the servers take.
#include <optional>
#include <string>

namespace services {

// "image/png" or "image/jpeg" by the file's signature; nothing for anything else.
std::optional<std::string> pictureMime(const std::string& bytes);

}  // namespace services
