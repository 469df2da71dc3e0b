/*
 * Keeps two stored documents, the owned photo frames and the market catalogue, and repairs or
 * creates each one in its constructor. A frame can be bought in two ways: onBuyBackground changes
 * and saves the box alone, while boxWithFrame prepares the new content for a joint save and adopt
 * takes it into the box afterwards. The catalogue is a plain JSON object that callers read and
 * change directly, then write with saveMarketData.
 */
#include "app/core/Market.h"

#include <algorithm>

#include "app/core/Documents.h"
#include "engine/storage/Storage.h"

namespace app {

BoughtBackgrounds::BoughtBackgrounds(engine::Storage& storage)
    : box_(storage.box("BOUGHT_BACKGROUNDS", documents::boughtBackgrounds())) {
  // After this, data() is an array, which the search and push_back below depend on. An existing
  // empty array is kept as it is.
  if (!box_.get("data").is_array()) box_.set("data", nlohmann::json::array({1}));
  box_.save();
}

const nlohmann::json& BoughtBackgrounds::data() const { return box_.get("data"); }

bool BoughtBackgrounds::checkIfBackgroundBought(int n) const {
  const auto& list = data();
  return std::any_of(list.begin(), list.end(), [n](const nlohmann::json& v) {
    // Compared as double, so a stored 3.0 matches frame 3; entries that are not numbers are passed
    // over.
    return v.is_number() && v.get<double>() == n;
  });
}

void BoughtBackgrounds::onBuyBackground(int n) {
  // Keeps duplicates out of the list.
  if (checkIfBackgroundBought(n)) return;
  auto list = data();
  list.push_back(n);
  box_.set("data", std::move(list));
  box_.save();
}

// Works on copies, so abandoning the purchase after a failed save needs no undo.
nlohmann::json BoughtBackgrounds::boxWithFrame(int n) const {
  auto content = box_.all();
  auto list = data();
  if (!checkIfBackgroundBought(n)) list.push_back(n);
  content["data"] = std::move(list);
  return content;
}

std::string BoughtBackgrounds::fileName() const { return box_.fileName(); }

// Does not call save, because the caller has already written this content. Keys that the content
// lacks are left alone in the box.
void BoughtBackgrounds::adopt(nlohmann::json content) {
  for (auto& [key, value] : content.items()) box_.set(key, std::move(value));
}

nlohmann::json MarketItemsTemplate::defaultMarket(const Localise& tr) {
  // The price is JSON because worlds and consumables carry a number of coins, while coin packs
  // carry a display text such as "$0.99".
  auto entry = [](std::string name, const char* object, nlohmann::json price, const char* id,
                  bool available, int listId) {
    return nlohmann::json{{"name", std::move(name)}, {"object", object},
                          {"price", price},          {"id", id},
                          {"available", available},  {"listId", listId}};
  };
  nlohmann::json worlds = nlohmann::json::array({
      entry(tr("Cows"), "graphics/marketStuff/cowWorldMarketObject.png", 0, "cows", false, 1),
      entry(tr("Goats"), "graphics/marketStuff/goatWorldMarketObject.png", 50, "goats", true, 2),
      entry(tr("Pigs"), "graphics/marketStuff/pigWorldMarketObject.png", 100, "pigs", true, 3),
      entry(tr("Africa"), "graphics/marketStuff/elephantWorldMarketObject.png", 150, "africa", true,
            4),
  });
  nlohmann::json consumables = nlohmann::json::array({
      entry(tr("Udder Balm"), "graphics/marketStuff/udderBalmMarketObject.png", 100, "udder_balm",
            true, 0),
      entry(tr("Flypaper"), "graphics/marketStuff/flypaperMarketObject.png", 100, "flypaper", true,
            0),
      entry(tr("Hairbrush"), "graphics/marketStuff/hairbrushMarketObject.png", 100, "hairbrush",
            true, 0),
  });
  const std::string coins = tr("Coins");
  nlohmann::json packs = nlohmann::json::array({
      entry("100 " + coins, "graphics/marketStuff/coins1MarketObject.png", "$0.99", "coins1", true,
            0),
      entry("500 " + coins, "graphics/marketStuff/coins2MarketObject.png", "$2.99", "coins2", true,
            0),
      entry("1000 " + coins, "graphics/marketStuff/coins3MarketObject.png", "$4.99", "coins3", true,
            0),
  });
  return {{"MARKET_WORLDS", worlds}, {"MARKET_CONSUMABLES", consumables}, {"MARKET_COINS", packs}};
}

MarketItemsTemplate::MarketItemsTemplate(engine::Storage& storage, const Localise& localise)
    : storage_(storage) {
  if (auto table = storage.loadTable("market.json", documents::market());
      table && table->is_object()) {
    MARKET = std::move(*table);
    const auto fresh = defaultMarket(localise);
    // Only whole missing sections are added. A section already in the file is kept untouched, and
    // the additions reach the file at the next saveMarketData.
    for (auto& [key, value] : fresh.items())
      if (!MARKET.contains(key)) MARKET[key] = value;
  } else {
    MARKET = defaultMarket(localise);
    saveMarketData();
  }
}

void MarketItemsTemplate::saveMarketData() { storage_.saveTable("market.json", MARKET); }

}  // namespace app
