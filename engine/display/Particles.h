#pragma once
// A particle-designer emitter definition (the JSON key set most particle editors write).
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace engine {

struct ColorF {
  double r = 1, g = 1, b = 1, a = 1;  // 0..1
};

struct ParticleDef {
  enum class Type { Gravity = 0, Radial = 1 } type = Type::Gravity;
  int maxParticles = 100;
  double lifespan = 1, lifespanVariance = 0;  // seconds
  double angle = 0, angleVariance = 0;        // degrees, 90 is straight up
  double speed = 0, speedVariance = 0;        // units per second
  double sourceVarianceX = 0, sourceVarianceY = 0;
  double gravityX = 0, gravityY = 0;  // units/s^2, positive y pulls down the screen
  double radialAccel = 0, radialAccelVariance = 0;
  double tangentialAccel = 0, tangentialAccelVariance = 0;
  ColorF startColor, startColorVariance{0, 0, 0, 0};
  ColorF finishColor, finishColorVariance{0, 0, 0, 0};
  double startSize = 10, startSizeVariance = 0;
  double finishSize = 10, finishSizeVariance = 0;  // -1: the start size
  double duration = -1;                            // seconds of emission; -1 forever
  double maxRadius = 0, maxRadiusVariance = 0;
  double minRadius = 0, minRadiusVariance = 0;
  double rotatePerSecond = 0, rotatePerSecondVariance = 0;
  double rotationStart = 0, rotationStartVariance = 0;
  double rotationEnd = 0, rotationEndVariance = 0;
  bool additive = false;    // blendFuncDestination 1 (GL_ONE)
  std::string textureFile;  // relative to the JSON file's folder
};

// Reads the definition; nullopt with a reason when the document is not an emitter.
std::optional<ParticleDef> parseParticleDef(const nlohmann::json& j, std::string* why = nullptr);

}  // namespace engine
