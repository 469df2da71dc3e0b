// Picture bytes from outside as the game decodes them: any bytes are refused or give a picture
// within the limits, never more pixels than asked for.
#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/prizes/StoreScene.h"
#include "engine/display/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Small limits, so the reducing paths run on small inputs too; a pixel budget that keeps each
  // run short.
  const engine::PictureLimits limits{
      .maxWidth = 64, .maxHeight = 48, .maxSourcePixels = 1u << 20, .maxFileBytes = 1u << 20};
  const auto header = engine::readPictureHeader(bytes);
  const auto pic = engine::decodePicture(bytes, limits);
  if (pic) {
    if (!header || !pic->surface) __builtin_trap();
    if (pic->surface->w > limits.maxWidth || pic->surface->h > limits.maxHeight) __builtin_trap();
    if (pic->sourceWidth != header->width || pic->sourceHeight != header->height) __builtin_trap();
  }
  (void)app::acceptablePicture(std::string(bytes));
  return 0;
}
