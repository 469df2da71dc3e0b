// Particle files from anywhere: every value is brought into range when the file is read, so a
// count or size cannot overflow, exhaust memory or stall the renderer.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/display/Particles.h"

namespace engine {
namespace {

TEST(ParticleBounds, OutOfRangeValuesAreClampedWhenRead) {
  const struct {
    const char* key;
    double value;
    double ParticleDef::*field;
    double want;
  } cases[] = {
      {"startParticleSize", 1e12, &ParticleDef::startSize, 512},
      {"startParticleSize", -50, &ParticleDef::startSize, 0},
      {"finishParticleSize", 1e300, &ParticleDef::finishSize, 512},
      {"startParticleSizeVariance", 9e9, &ParticleDef::startSizeVariance, 512},
      {"particleLifespan", 1e30, &ParticleDef::lifespan, 60},
      {"speed", -1e20, &ParticleDef::speed, -10000},
      {"gravityy", 1e308, &ParticleDef::gravityY, 100000},
      {"maxRadius", 1e15, &ParticleDef::maxRadius, 10000},
      {"duration", -7, &ParticleDef::duration, -1},
  };
  for (const auto& c : cases) {
    const auto def = parseParticleDef({{c.key, c.value}});
    ASSERT_TRUE(def) << c.key;
    EXPECT_EQ((*def).*c.field, c.want) << c.key << " = " << c.value;
  }
  // Counts beyond what an int holds: no overflowing cast.
  for (double n : {2147483648.0, 1e19, -1e19, 4294967296.0}) {
    const auto def = parseParticleDef({{"maxParticles", n}});
    ASSERT_TRUE(def);
    EXPECT_EQ(def->maxParticles, n > 0 ? 10000 : 0) << n;
  }
  const auto colour = parseParticleDef({{"startColorRed", 255}, {"finishColorAlpha", -3}});
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->startColor.r, 1);
  EXPECT_EQ(colour->finishColor.a, 0);
}

}  // namespace
}  // namespace engine
