#pragma once
// Pictures of display objects written to files, for the game's photo and gallery copies.
#include <filesystem>

namespace engine {

class DisplayObject;
class Runtime;

// Renders `object` alone (nothing behind or above it, drawn even if hidden) over its content
// bounds at device pixel density and writes a JPEG (clear parts black) or, with a ".png" path, a
// PNG with transparency; atomically. False (and a console line) on failure.
bool saveJpeg(Runtime& rt, const DisplayObject& object, const std::filesystem::path& path,
              int quality = 90);

}  // namespace engine
