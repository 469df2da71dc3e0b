/*
 * Reads particle definitions from JSON, then spawns, moves and draws the particles they describe.
 * parseParticleDef() brings the numbers into fixed limits, so the simulation can count on finite,
 * bounded values. An emitter keeps the shared definition, the texture and the live particles in
 * its State; update() runs State::step(), and render() turns the particles into sprites. Positions
 * are relative to the emitter, so moving it carries its particles along. Stopping ends just the
 * emission: particles already in flight live out their time.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "../backend/RenderContext.h"
#include "Particles.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"

namespace engine {

// A missing key, a value of the wrong type or a number that is not finite quietly takes its
// default. The document is refused just when it is not an object or when its particles could have
// no life at all; why may be null.
std::optional<ParticleDef> parseParticleDef(const nlohmann::json& j, std::string* why) {
  if (!j.is_object()) {
    if (why) *why = "not a JSON object";
    return std::nullopt;
  }
  // Every value is brought into a range the emitter and the renderer can take: a file may come
  // from anywhere, and a huge count, size or rate would ask for gigabytes or stall a frame.
  auto num = [&](const char* key, double dflt, double lo, double hi) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return dflt;
    const double v = it->get<double>();
    // std::clamp lets a NaN through, and it would then spread into positions and sizes.
    if (!std::isfinite(v)) return dflt;
    return std::clamp(v, lo, hi);
  };
  constexpr double kTurns = 36000;     // degrees
  constexpr double kDistance = 10000;  // content units
  constexpr double kAccel = 100000;    // units per second squared
  constexpr double kSize = 512;        // a particle's side in content units
  // Joins prefix and channel into keys such as startColorRed. Each channel falls back by itself,
  // so a file may give only some of them.
  auto color = [&](const std::string& prefix, ColorF d) {
    return ColorF{
        num((prefix + "Red").c_str(), d.r, 0, 1), num((prefix + "Green").c_str(), d.g, 0, 1),
        num((prefix + "Blue").c_str(), d.b, 0, 1), num((prefix + "Alpha").c_str(), d.a, 0, 1)};
  };
  ParticleDef p;
  // The clamp comes before the comparison: an emitterType of 5 becomes 1 and reads as Radial,
  // while 0.5 reads as Gravity.
  p.type =
      num("emitterType", 0, 0, 1) == 1 ? ParticleDef::Type::Radial : ParticleDef::Type::Gravity;
  p.maxParticles = static_cast<int>(num("maxParticles", 100, 0, 10000));
  p.lifespan = num("particleLifespan", 1, 0, 60);
  p.lifespanVariance = num("particleLifespanVariance", 0, 0, 60);
  p.angle = num("angle", 0, -kTurns, kTurns);
  p.angleVariance = num("angleVariance", 0, -kTurns, kTurns);
  p.speed = num("speed", 0, -kDistance, kDistance);
  p.speedVariance = num("speedVariance", 0, -kDistance, kDistance);
  p.sourceVarianceX = num("sourcePositionVariancex", 0, -kDistance, kDistance);
  p.sourceVarianceY = num("sourcePositionVariancey", 0, -kDistance, kDistance);
  p.gravityX = num("gravityx", 0, -kAccel, kAccel);
  p.gravityY = num("gravityy", 0, -kAccel, kAccel);
  // Editors write both spellings of the variance keys.
  p.radialAccel = num("radialAcceleration", 0, -kAccel, kAccel);
  // The inner num() supplies the default of the outer one, so the short key wins when it holds a
  // number, then the long key, then 0.
  p.radialAccelVariance =
      num("radialAccelVariance", num("radialAccelerationVariance", 0, -kAccel, kAccel), -kAccel,
          kAccel);
  p.tangentialAccel = num("tangentialAcceleration", 0, -kAccel, kAccel);
  p.tangentialAccelVariance =
      num("tangentialAccelVariance", num("tangentialAccelerationVariance", 0, -kAccel, kAccel),
          -kAccel, kAccel);
  p.startColor = color("startColor", {1, 1, 1, 1});
  p.startColorVariance = color("startColorVariance", {0, 0, 0, 0});
  p.finishColor = color("finishColor", {1, 1, 1, 0});
  p.finishColorVariance = color("finishColorVariance", {0, 0, 0, 0});
  p.startSize = num("startParticleSize", 10, 0, kSize);
  p.startSizeVariance = num("startParticleSizeVariance", 0, 0, kSize);
  // Falls back to the start size, which must therefore be read first. The lower limit of -1 lets
  // through the negative value that spawn() takes as no change in size.
  p.finishSize = num("finishParticleSize", p.startSize, -1, kSize);
  p.finishSizeVariance = num("finishParticleSizeVariance", 0, 0, kSize);
  // step() takes any negative duration as emission without an end.
  p.duration = num("duration", -1, -1, 86400);
  p.maxRadius = num("maxRadius", 0, -kDistance, kDistance);
  p.maxRadiusVariance = num("maxRadiusVariance", 0, -kDistance, kDistance);
  p.minRadius = num("minRadius", 0, -kDistance, kDistance);
  p.minRadiusVariance = num("minRadiusVariance", 0, -kDistance, kDistance);
  p.rotatePerSecond = num("rotatePerSecond", 0, -kTurns, kTurns);
  p.rotatePerSecondVariance = num("rotatePerSecondVariance", 0, -kTurns, kTurns);
  p.rotationStart = num("rotationStart", 0, -kTurns, kTurns);
  p.rotationStartVariance = num("rotationStartVariance", 0, -kTurns, kTurns);
  p.rotationEnd = num("rotationEnd", 0, -kTurns, kTurns);
  p.rotationEndVariance = num("rotationEndVariance", 0, -kTurns, kTurns);
  // Only a destination factor of exactly 1 counts as additive.
  p.additive = num("blendFuncDestination", 771, 0, 1e6) == 1;
  if (auto it = j.find("textureFileName"); it != j.end() && it->is_string())
    p.textureFile = it->get<std::string>();
  // A lifespan of 0 with some variance is accepted, because part of the draws still give a
  // positive life.
  if (p.lifespan <= 0 && p.lifespanVariance <= 0) {
    if (why) *why = "particleLifespan must be above 0";
    return std::nullopt;
  }
  return p;
}

namespace {

// One live particle. The delta fields are rates per second, fixed at birth as the whole change
// divided by the life, so step() needs no start values. Both angle and degreesPerSecond are held
// in radians, converted in spawn(); rotation keeps the definition's unit.
struct Particle {
  double x = 0, y = 0;    // position, y down
  double vx = 0, vy = 0;  // gravity mode
  double radialAccel = 0, tangentialAccel = 0;
  double angle = 0, radius = 0, degreesPerSecond = 0, radiusDelta = 0;  // radial mode
  ColorF color, colorDelta;
  double size = 0, sizeDelta = 0;
  double rotation = 0, rotationDelta = 0;
  double life = 0;  // seconds left
};

constexpr double kDeg = std::numbers::pi / 180.0;

}  // namespace

struct Emitter::State {
  std::shared_ptr<const ParticleDef> def;
  ImageInfo* texture = nullptr;
  std::vector<Particle> particles;
  std::mt19937 rng{0x5eed};  // fixed: a run with the same inputs draws the same particles
  bool emitting = false;
  double elapsed = 0;   // seconds since start
  double emitDebt = 0;  // fractional particles owed

  double var(double v) {  // uniform in [-v, v]
    // A zero variance takes no number from the generator, so such a field does not shift the
    // sequence for the others.
    if (v == 0) return 0;
    return std::uniform_real_distribution<double>(-1, 1)(rng) * v;
  }

  // Adds one particle with each property drawn around its definition. The order of the var() calls
  // decides which random number goes where, so moving one changes the particles of later runs.
  void spawn() {
    const ParticleDef& d = *def;
    Particle p;
    p.life = std::max(0.0, d.lifespan + var(d.lifespanVariance));
    // A variance at or above the lifespan can bring the life to 0. Leaving here also keeps the
    // divisions by p.life below from dividing by zero.
    if (p.life <= 0) return;
    p.x = var(d.sourceVarianceX);
    p.y = var(d.sourceVarianceY);
    // Angles follow the editors: counter-clockwise from the right, 90 is up the screen.
    const double a = (d.angle + var(d.angleVariance)) * kDeg;
    const double speed = d.speed + var(d.speedVariance);
    p.vx = std::cos(a) * speed;
    // Screen y grows downwards, so the sine is negated: an angle of 90 with speed 100 gives vy
    // -100.
    p.vy = -std::sin(a) * speed;
    p.radialAccel = d.radialAccel + var(d.radialAccelVariance);
    p.tangentialAccel = d.tangentialAccel + var(d.tangentialAccelVariance);
    p.angle = a;
    p.radius = d.maxRadius + var(d.maxRadiusVariance);
    // Takes the radius from start to end just as the life runs out: from 100 to 20 in 2 seconds is
    // -40 per second.
    p.radiusDelta = (d.minRadius + var(d.minRadiusVariance) - p.radius) / p.life;
    p.degreesPerSecond = (d.rotatePerSecond + var(d.rotatePerSecondVariance)) * kDeg;
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const ColorF s{clamp01(d.startColor.r + var(d.startColorVariance.r)),
                   clamp01(d.startColor.g + var(d.startColorVariance.g)),
                   clamp01(d.startColor.b + var(d.startColorVariance.b)),
                   clamp01(d.startColor.a + var(d.startColorVariance.a))};
    const ColorF e{clamp01(d.finishColor.r + var(d.finishColorVariance.r)),
                   clamp01(d.finishColor.g + var(d.finishColorVariance.g)),
                   clamp01(d.finishColor.b + var(d.finishColorVariance.b)),
                   clamp01(d.finishColor.a + var(d.finishColorVariance.a))};
    p.color = s;
    p.colorDelta = {(e.r - s.r) / p.life, (e.g - s.g) / p.life, (e.b - s.b) / p.life,
                    (e.a - s.a) / p.life};
    p.size = std::max(0.0, d.startSize + var(d.startSizeVariance));
    // With a negative finish size the end equals this particle's own drawn size, variance
    // included, so sizeDelta is 0.
    const double endSize =
        d.finishSize < 0 ? p.size : std::max(0.0, d.finishSize + var(d.finishSizeVariance));
    p.sizeDelta = (endSize - p.size) / p.life;
    p.rotation = d.rotationStart + var(d.rotationStartVariance);
    p.rotationDelta = (d.rotationEnd + var(d.rotationEndVariance) - p.rotation) / p.life;
    // A radial particle's place comes wholly from angle and radius, in place of the source
    // variance drawn above.
    if (d.type == ParticleDef::Type::Radial) {
      p.x = std::cos(p.angle) * p.radius;
      p.y = -std::sin(p.angle) * p.radius;
    }
    particles.push_back(p);
  }

  // Emission comes first, so a particle born in this step also ages and moves by the full dt. A
  // missing definition or a dt of 0 or less changes nothing.
  void step(double dt) {
    if (!def || dt <= 0) return;
    const ParticleDef& d = *def;
    if (emitting) {
      elapsed += dt;
      // Editors emit maxParticles over one life span, so the pool stays full.
      const double life = std::max(d.lifespan, 1e-3);
      // At most one pool's worth per step, however short the life or long the step.
      emitDebt =
          std::min(emitDebt + dt * d.maxParticles / life, static_cast<double>(d.maxParticles) + 1);
      // The debt carries fractions between steps: 100 particles, a life of 1 second and a dt of
      // 0.016 owe 1.6 a step, so the first step spawns 1 and the next, at 2.2, spawns 2 and keeps
      // 0.2.
      while (emitDebt >= 1) {
        emitDebt -= 1;
        // The debt is paid even when the pool is full, so no burst follows once places come free.
        if (static_cast<int>(particles.size()) < d.maxParticles) spawn();
      }
      // Tested after emitting, so a duration of 0 still emits during one step.
      if (d.duration >= 0 && elapsed >= d.duration) emitting = false;
    }
    for (Particle& p : particles) {
      p.life -= dt;
      // Left for the erase after the loop; erasing here would invalidate the iteration.
      if (p.life <= 0) continue;
      if (d.type == ParticleDef::Type::Radial) {
        p.angle += p.degreesPerSecond * dt;
        p.radius += p.radiusDelta * dt;
        p.x = std::cos(p.angle) * p.radius;
        p.y = -std::sin(p.angle) * p.radius;
      } else {
        double rx = p.x, ry = p.y;
        const double len = std::hypot(rx, ry);
        // Exactly at the origin there is no outward direction: rx and ry stay 0, both
        // accelerations drop out, and nothing is divided by 0.
        if (len > 0) {
          rx /= len;
          ry /= len;
        }
        // The tangent is the outward unit vector turned by a quarter: (1, 0) becomes (0, 1), which
        // points down the screen, so positive values drive clockwise.
        const double tx = -ry * p.tangentialAccel, ty = rx * p.tangentialAccel;
        p.vx += (d.gravityX + rx * p.radialAccel + tx) * dt;
        p.vy += (d.gravityY + ry * p.radialAccel + ty) * dt;
        // Uses the velocity just updated, so this step's acceleration already counts; swapping the
        // order would change the paths.
        p.x += p.vx * dt;
        p.y += p.vy * dt;
      }
      p.color.r += p.colorDelta.r * dt;
      p.color.g += p.colorDelta.g * dt;
      p.color.b += p.colorDelta.b * dt;
      p.color.a += p.colorDelta.a * dt;
      p.size = std::max(0.0, p.size + p.sizeDelta * dt);
      p.rotation += p.rotationDelta * dt;
    }
    std::erase_if(particles, [](const Particle& p) { return p.life <= 0; });
  }
};

Emitter::Emitter(Assets& assets, const std::string& jsonPath, BaseDir base)
    : state_(std::make_shared<State>()) {
  // With a null definition the emitter stays idle: start() and step() both return at once.
  state_->def = assets.particles(jsonPath, base);
  if (state_->def && !state_->def->textureFile.empty()) {
    // The texture name is taken from the folder of the JSON file: fx/fire.json naming spark.png
    // loads fx/spark.png.
    const std::filesystem::path dir = std::filesystem::path(jsonPath).parent_path();
    state_->texture = &assets.image((dir / state_->def->textureFile).generic_string(), base);
  }
  registry_ = assets.registerEmitter(this);
  start();
}

Emitter::~Emitter() {
  // The registry lists emitters by raw address, so this one must leave it before its memory goes.
  // lock() gives null when the registry itself is already gone.
  if (auto reg = registry_.lock()) std::erase(*reg, this);
}

// Resets the clock but keeps the live particles and the debt, so a restart adds to what is still
// flying.
void Emitter::start() {
  if (!state_->def) return;
  state_->emitting = true;
  state_->elapsed = 0;
}

void Emitter::stop() { state_->emitting = false; }

// Stays true after stop() until the last particle has gone.
bool Emitter::isActive() const { return state_->emitting || !state_->particles.empty(); }

void Emitter::update(double dtSeconds) { state_->step(dtSeconds); }

std::size_t Emitter::particleCount() const { return state_->particles.size(); }

// In its parent's bounds the emitter counts as a single point, wherever its particles fly.
Rect Emitter::localBounds() const { return {0, 0, 0, 0}; }

void Emitter::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  // step() makes no particles without a definition, so past this test def is set. Without a
  // texture the particles still move but are not drawn.
  if (state_->particles.empty() || !state_->texture) return;
  std::vector<Sprite> sprites;
  sprites.reserve(state_->particles.size());
  auto byte = [](double v) {
    // Rounds to the nearest step: 0.5 * 255 = 127.5 becomes 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  for (const Particle& p : state_->particles)
    sprites.push_back({{p.x, p.y},
                       p.size,
                       p.rotation,
                       {byte(p.color.r), byte(p.color.g), byte(p.color.b), byte(p.color.a)}});
  rc.drawSprites(*state_->texture, toContent, sprites, state_->def->additive, alpha);
}

}  // namespace engine
