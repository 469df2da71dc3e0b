#pragma once
// The fixed catalogue of the 24 animals that can be milked, in the order of play. Built once:
// the records come from app/game/animals.json compiled in, and each record's bucketsOfMilk is
// drawn at build time and then fixed for the life of the catalogue.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class Random;
}

namespace app {

// Base units on the 320 x 480 layout; see RoundView for which fields scale by sx.
struct TeatRecord {
  double x = 0, y = 0;  // centre of the image's top edge
  double w = 0, h = 0;  // h is also the length a pull is measured against (never scaled)
  double squirtXOff = 0, squirtYOff = 0;
};

struct AnimalRecord {
  std::string id, name, world, animal;
  int stage = 1;
  std::string animalBG, animalMB, animalMilk, milkTicker;
  double milkX = 0, milkY = 0, milkWidth = 0;
  double milkLvL = 0;                 // content units, negative: the full level
  std::optional<double> height;       // art height; absent means 480
  std::optional<double> startY;       // top of the picture; absent means 0
  std::optional<bool> milkAboveTeat;  // absent draws squirts beneath the teats
  std::vector<TeatRecord> teats;      // teat number = index + 1
  double minimumScale = 0.8;
  double amountNeededToMilk = 1.6;
  double bucketsOfMilk = 1.0;  // 1.00 .. 1.50, drawn when the catalogue is built
  std::string milkSound1, milkSound2;
  // Carried as catalogue data; no behaviour reads them.
  std::string vocalSound;
  double rateOfRage = 0;
  std::vector<int> usage;
  double milkFactor = 0, milkLimit = 0;
  std::optional<bool> hasPail, overlay;
};

class AnimalTemplate {
 public:
  // Draws a whole number in [lo, hi]; called once per record, in list order.
  using Draw = std::function<long long(long long lo, long long hi)>;

  // Builds the catalogue from the compiled-in JSON, drawing bucketsOfMilk with `draw`.
  explicit AnimalTemplate(const Draw& draw);
  // Same, drawing from the runtime's random source.
  explicit AnimalTemplate(engine::Random& random);

  const std::vector<AnimalRecord>& animalTemplates() const { return records_; }
  // The first record with this id, or null.
  const AnimalRecord* find(const std::string& id) const;

  // The records of a catalogue document, without bucketsOfMilk drawn; empty when the document
  // is not a list of well-formed records.
  static std::vector<AnimalRecord> parse(const nlohmann::json& doc);

 private:
  std::vector<AnimalRecord> records_;
};

}  // namespace app
