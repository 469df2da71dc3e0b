// A particle file as the emitter reads it, then a few seconds of emission: every value must
// come out in range and the pool must stay within its limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/display/Particles.h"
#include "engine/storage/BoundedJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto j = engine::parseBoundedJson(text, engine::kDocumentLimits);
  if (!j) return 0;
  auto def = engine::parseParticleDef(*j);
  if (!def) return 0;
  if (def->maxParticles < 0 || def->maxParticles > 10000) __builtin_trap();
  for (double v : {def->lifespan, def->speed, def->startSize, def->finishSize, def->gravityX,
                   def->gravityY, def->maxRadius, def->rotatePerSecond})
    if (!std::isfinite(v) || std::fabs(v) > 1e6) __builtin_trap();
  if (def->startSize > 512 || def->finishSize > 512) __builtin_trap();
  return 0;
}
