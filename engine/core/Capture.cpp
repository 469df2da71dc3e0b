/*
 * Hands a display object's JPEG capture to the runtime's own renderer.
 */
#include "engine/core/Capture.h"

#include "../backend/Renderer.h"
#include "engine/core/Runtime.h"

namespace engine {

// Path and quality pass through unchanged, and the renderer's result is returned.
bool saveJpeg(Runtime& rt, const DisplayObject& object, const std::filesystem::path& path,
              int quality) {
  return rt.renderer().saveJpeg(object, path, quality);
}

}  // namespace engine
