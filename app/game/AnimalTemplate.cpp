/*
 * Turns a JSON list into typed animal records and serves them in list order or by id. The
 * constructor parses the compiled-in text and then draws bucketsOfMilk for each record. No method
 * changes the list afterwards, so a pointer from find stays usable while the catalogue exists.
 */
#include "app/game/AnimalTemplate.h"

#include <cassert>

#include "app/game/AnimalsJson.h"
#include "engine/util/Random.h"

namespace app {
namespace {

// An absent key and an explicit null both give nothing; a value of the wrong type throws, which
// parse turns into an empty result.
template <class T>
std::optional<T> optionalField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// Fields read with at() are required and throw when absent. Those read with value() have a
// default, but only for an absent key: a null there still throws.
AnimalRecord recordFrom(const nlohmann::json& j) {
  AnimalRecord r;
  r.id = j.at("id").get<std::string>();
  r.name = j.at("name").get<std::string>();
  r.world = j.at("world").get<std::string>();
  r.animal = j.value("animal", "");
  r.stage = j.value("stage", 1);
  r.animalBG = j.at("animalBG").get<std::string>();
  r.animalMB = j.at("animalMB").get<std::string>();
  r.animalMilk = j.at("animalMilk").get<std::string>();
  r.milkTicker = j.at("milkTicker").get<std::string>();
  r.milkX = j.at("milkX").get<double>();
  r.milkY = j.at("milkY").get<double>();
  r.milkWidth = j.at("milkWidth").get<double>();
  r.milkLvL = j.at("milkLvL").get<double>();
  r.height = optionalField<double>(j, "height");
  r.startY = optionalField<double>(j, "startY");
  r.milkAboveTeat = optionalField<bool>(j, "milkAboveTeat");
  for (const auto& t : j.at("teats")) {
    r.teats.push_back({.x = t.at("x").get<double>(),
                       .y = t.at("y").get<double>(),
                       .w = t.at("w").get<double>(),
                       .h = t.at("h").get<double>(),
                       .squirtXOff = t.at("squirt_x_off").get<double>(),
                       .squirtYOff = t.at("squirt_y_off").get<double>()});
  }
  r.minimumScale = j.at("MinimumScale").get<double>();
  r.amountNeededToMilk = j.at("AmountNeededToMilk").get<double>();
  r.milkSound1 = j.at("milk_sound1").get<std::string>();
  r.milkSound2 = j.at("milk_sound2").get<std::string>();
  r.vocalSound = j.value("vocal_sound", "");
  r.rateOfRage = j.value("rateOfRage", 0.0);
  r.usage = j.value("usage", std::vector<int>{});
  r.milkFactor = j.value("milkFactor", 0.0);
  r.milkLimit = j.value("milkLimit", 0.0);
  r.hasPail = optionalField<bool>(j, "hasPail");
  r.overlay = optionalField<bool>(j, "overlay");
  return r;
}

}  // namespace

std::vector<AnimalRecord> AnimalTemplate::parse(const nlohmann::json& doc) {
  std::vector<AnimalRecord> out;
  if (!doc.is_array()) return out;
  try {
    for (const auto& j : doc) {
      AnimalRecord r = recordFrom(j);
      // A teat-less record could never be milked to its end.
      if (r.teats.empty() || r.teats.size() > 4) return {};
      out.push_back(std::move(r));
    }
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  return out;
}

AnimalTemplate::AnimalTemplate(const Draw& draw) {
  // With false as the third argument, malformed text yields a discarded value instead of an
  // exception. That is not an array, so parse returns an empty list and the assert catches it in
  // builds that keep asserts.
  records_ = parse(nlohmann::json::parse(ANIMALS_JSON, nullptr, false));
  assert(!records_.empty() && "the compiled-in animal catalogue does not parse");
  // A whole number is drawn and divided to give steps of 0.01: 137 becomes 1.37.
  for (auto& r : records_) r.bucketsOfMilk = static_cast<double>(draw(100, 150)) / 100.0;
}

// The lambda is used only during construction and not stored, so random need not outlive the
// catalogue.
AnimalTemplate::AnimalTemplate(engine::Random& random)
    : AnimalTemplate([&random](long long lo, long long hi) { return random.between(lo, hi); }) {}

const AnimalRecord* AnimalTemplate::find(const std::string& id) const {
  for (const auto& r : records_)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace app
