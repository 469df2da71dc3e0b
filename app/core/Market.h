#pragma once
// The market catalogue ("market.json") and the box of bought photo frames ("BOUGHT_BACKGROUNDS").
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {
class Box;
class Storage;
}  // namespace engine

namespace app {

// Frames the player owns, in the order bought; frame 1 from the start.
class BoughtBackgrounds {
 public:
  // Opens the box, puts [1] in "data" when it has none, and saves it.
  explicit BoughtBackgrounds(engine::Storage& storage);
  // Appends n and saves unless n is already owned (then nothing is written).
  void onBuyBackground(int n);
  bool checkIfBackgroundBought(int n) const;
  const nlohmann::json& data() const;
  // For a purchase saved with other documents: the box's content with n owned, its file, and
  // taking that content once saved.
  nlohmann::json boxWithFrame(int n) const;
  std::string fileName() const;
  void adopt(nlohmann::json content);

 private:
  engine::Box& box_;
};

// Catalogue of MARKET_WORLDS, MARKET_CONSUMABLES and MARKET_COINS. Names are localised when the
// catalogue is first created and stay in that language in the file.
class MarketItemsTemplate {
 public:
  using Localise = std::function<std::string(const std::string& key)>;
  // Reads "market.json", or builds the default catalogue and saves it at once.
  MarketItemsTemplate(engine::Storage& storage, const Localise& localise);
  nlohmann::json MARKET;
  void saveMarketData();
  static nlohmann::json defaultMarket(const Localise& localise);

 private:
  engine::Storage& storage_;
};

}  // namespace app
