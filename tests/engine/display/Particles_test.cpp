// Particle emitters from particle-designer definitions.
#include "engine/display/Particles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "display_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// Checks how particle definitions are parsed and how an Emitter built from one behaves as time
// passes. The emitter tests write a JSON definition, and mostly a small PNG, into the fixture's
// resources before building an emitter by file name. Time moves only when a test moves it, either
// through the assets' updateEmitters, which reaches registered emitters, or by calling update on
// one emitter. Results are then read from the particle count, the active flag, the pixels of a
// drawn frame or the console. The definition built here is a short upward burst that tests use as
// it is or copy and change.
nlohmann::json gravityDef() {
  return {{"emitterType", 0},
          {"maxParticles", 50},
          {"particleLifespan", 1.0},
          {"angle", 90},
          {"speed", 100},
          {"gravityx", 0},
          {"gravityy", 400},
          {"startParticleSize", 8},
          {"finishParticleSize", 2},
          {"duration", 0.2},
          {"startColorRed", 1},
          {"startColorGreen", 1},
          {"startColorBlue", 1},
          {"startColorAlpha", 1},
          {"finishColorAlpha", 0},
          {"blendFuncSource", 770},
          {"blendFuncDestination", 771},
          {"textureFileName", "dot.png"}};
}

class Particles : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is flushed and closed when the statement ends and an emitter
  // built next reads a complete file.
  void write(const std::string& name, const nlohmann::json& j) {
    std::ofstream(f.resource(name)) << j.dump();
  }
  DisplayFixture f;
};

TEST(ParticleDefs, ShippedDefinitionsParse) {
  const std::filesystem::path res = PAILPOP_RESOURCES_DIR;
  for (const char* name : {"milk-splash.json", "doubleScore.json", "coinGlow.json"}) {
    SCOPED_TRACE(name);
    const auto bytes = Storage::readFile(res / name);
    ASSERT_TRUE(bytes);
    const auto def = parseParticleDef(nlohmann::json::parse(*bytes));
    ASSERT_TRUE(def);
    EXPECT_GT(def->maxParticles, 0);
    // The texture name is resolved against the resource root here, so a definition whose image was
    // renamed or left out fails.
    EXPECT_TRUE(std::filesystem::exists(res / def->textureFile));
  }
}

TEST(ParticleDefs, KeysAndDefaults) {
  const auto radial = parseParticleDef({{"emitterType", 1},
                                        {"maxRadius", 80},
                                        {"minRadius", 30},
                                        {"blendFuncDestination", 1},
                                        {"particleLifespan", 2},
                                        {"radialAccelVariance", 3}});
  ASSERT_TRUE(radial);
  EXPECT_EQ(radial->type, ParticleDef::Type::Radial);
  // Additive blending follows from the destination factor of 1 alone, as no source factor is
  // given.
  EXPECT_TRUE(radial->additive);
  EXPECT_DOUBLE_EQ(radial->maxRadius, 80);
  EXPECT_DOUBLE_EQ(radial->radialAccelVariance, 3);
  EXPECT_DOUBLE_EQ(radial->duration, -1);  // forever unless told
  std::string why;
  // Valid JSON that is not an object is refused, and the reason is written to the optional second
  // argument.
  EXPECT_FALSE(parseParticleDef(nlohmann::json::array(), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(parseParticleDef({{"particleLifespan", 0}}));
}

TEST_F(Particles, GravityEmitterRisesFallsAndEnds) {
  // The texture lies beside its definition in fx/, though the definition names it as plain
  // dot.png.
  writePng(f.resource("fx/dot.png"), 4, 4, kWhite);
  write("fx/burst.json", gravityDef());
  auto& e = f.stage().add<Emitter>(f.assets(), "fx/burst.json");
  e.x = 160;
  e.y = 240;
  EXPECT_EQ(f.assets().liveEmitters(), 1u);
  f.assets().updateEmitters(0.1);
  EXPECT_GT(e.particleCount(), 0u);
  EXPECT_TRUE(e.isActive());
  // Shot upward (angle 90): something is drawn above the emitter.
  bool above = false;
  const Pixels px = f.frame();
  // Rows count downwards, so 200 to 239 lie just above the emitter at y 240.
  for (int y = 200; y < 240; ++y)
    for (int x = 150; x < 170; ++x) above |= px.at(x, y).r > 50;
  EXPECT_TRUE(above);
  // Emission stops after its 0.2 s; the last particles die within their 1 s life.
  for (int i = 0; i < 30; ++i) f.assets().updateEmitters(0.05);
  EXPECT_FALSE(e.isActive());
  EXPECT_EQ(e.particleCount(), 0u);
}

TEST_F(Particles, NeverMoreThanMaxParticles) {
  writePng(f.resource("dot.png"), 4, 4, kWhite);
  nlohmann::json d = gravityDef();
  d["duration"] = -1;
  d["maxParticles"] = 10;
  write("forever.json", d);
  Emitter e(f.assets(), "forever.json");
  // 100 frames last about 1.67 s, longer than one 1 s life, so the cap is also tested while new
  // particles replace dead ones.
  for (int i = 0; i < 100; ++i) {
    e.update(1.0 / 60);
    ASSERT_LE(e.particleCount(), 10u);
  }
  EXPECT_TRUE(e.isActive());
  e.stop();
  // Two seconds outlast any particle still alive at stop().
  for (int i = 0; i < 120; ++i) e.update(1.0 / 60);
  EXPECT_FALSE(e.isActive());
}

TEST_F(Particles, RadialEmitterCirclesTheCentre) {
  writePng(f.resource("dot.png"), 4, 4, kWhite);
  write("ring.json", {{"emitterType", 1},
                      {"maxParticles", 40},
                      {"particleLifespan", 1},
                      {"maxRadius", 50},
                      {"minRadius", 50},
                      {"rotatePerSecond", 90},
                      {"angleVariance", 180},
                      {"startParticleSize", 6},
                      {"finishParticleSize", 6},
                      {"blendFuncDestination", 1},
                      {"textureFileName", "dot.png"}});
  auto& e = f.stage().add<Emitter>(f.assets(), "ring.json");
  e.x = 160;
  e.y = 240;
  f.assets().updateEmitters(0.5);
  const Pixels px = f.frame();
  EXPECT_TRUE(near(f.at(px, 160, 240), kBlack));  // nothing at the centre
  int lit = 0;
  // Samples 72 points on the ring; a handful lit is enough, since particles leave gaps between
  // them.
  for (int a = 0; a < 360; a += 5) {
    const double r = a * 3.14159265 / 180;
    lit += px.at(static_cast<int>(160 + 50 * std::cos(r)), static_cast<int>(240 + 50 * std::sin(r)))
               .r > 50;
  }
  EXPECT_GT(lit, 5);
}

TEST_F(Particles, MissingOrBrokenFileIsReportedOnceAndStaysEmpty) {
  std::ofstream(f.resource("bad.json")) << "{ not json";
  // The second round names the same files again, so a single console line for each proves that
  // reports are per file, not per emitter.
  for (int i = 0; i < 2; ++i) {
    Emitter missing(f.assets(), "none.json");
    Emitter broken(f.assets(), "bad.json");
    missing.update(0.5);
    broken.update(0.5);
    EXPECT_FALSE(missing.isActive());
    EXPECT_EQ(broken.particleCount(), 0u);
  }
  EXPECT_EQ(f.consoleLinesWith("none.json"), 1u);
  EXPECT_EQ(f.consoleLinesWith("bad.json"), 1u);
  EXPECT_EQ(f.assets().liveEmitters(), 0u);  // each unregistered when it went
}

TEST_F(Particles, RemovedEmittersAreNotTicked) {
  writePng(f.resource("dot.png"), 4, 4, kWhite);
  write("e.json", gravityDef());
  auto& e = f.stage().add<Emitter>(f.assets(), "e.json");
  // Removal only marks the emitter, so the reference stays valid for the count below, until
  // sweepRemoved() frees the object.
  e.removeSelf();
  f.assets().updateEmitters(0.1);
  EXPECT_EQ(e.particleCount(), 0u);
  f.stage().sweepRemoved();
  EXPECT_EQ(f.assets().liveEmitters(), 0u);
}

}  // namespace
}  // namespace engine
