#pragma once
// The prize store: one page per product the game server offers, with its picture, the player's
// entries and the cost of one entry, and the server's free text about the prizes below. A tap
// on a page opens the entries overlay for a registered player, the registration form for
// anyone else. Rebuilt on every entry; leaving by the back button discards it.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/prizes/Products.h"
#include "engine/display/Objects.h"
#include "engine/net/Http.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Scroller.h"

namespace app {

struct App;

struct EntryResult;

// What the store keeps of the server's replies, so that a list or a text of any length costs what
// a modest one does: products beyond the first kMaxProducts are not shown, texts are cut.
inline constexpr std::size_t kMaxProducts = 500;
inline constexpr std::size_t kMaxNameBytes = 200;
inline constexpr std::size_t kMaxDescrBytes = 2000;
inline constexpr std::size_t kMaxRulesBytes = 4000;
inline constexpr std::size_t kMaxImageUrlBytes = 2048;
inline constexpr std::size_t kMaxPrizeTextBytes = 4000;
// A product picture larger than this is not fetched whole.
inline constexpr std::size_t kMaxPictureBytes = 8u << 20;

// The products list as kept: at most kMaxProducts records of the known fields only, each text
// cut to its bound (a record that is not an object becomes an empty one).
nlohmann::json boundProducts(const nlohmann::json& list);
// URL-encoded text cut so that it decodes to at most `maxBytes` bytes, never inside an escape or
// a UTF-8 character.
std::string cutEncoded(const std::string& text, std::size_t maxBytes);
// UTF-8 text cut to at most `maxBytes` bytes at a character boundary.
std::string cutPlain(const std::string& text, std::size_t maxBytes);
// Whether downloaded bytes are a picture the store will draw: a PNG or JPEG header of a size the
// game decodes.
bool acceptablePicture(const std::string& bytes);

class StoreScene : public engine::Scene {
 public:
  explicit StoreScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;
  void hide(engine::ScenePhase phase) override;
  void destroy() override;

  // The list's onSelect: `page` is the product's number, from 1.
  void onProductSelected(int page);
  // The entries overlay's answer: the page's count grows by what was bought.
  void onEntriesClosed(const EntryResult& result);

  // The products of the last usable reply; unset before one came.
  const std::optional<nlohmann::json>& products() const { return products_; }
  engine::Scroller* list() const { return list_; }

 private:
  void onProductsReply(const std::optional<nlohmann::json>& reply);
  void startDownloads();
  void pumpDownloads();
  // A download's end: writes the picture when it is sound and its request still the newest.
  void finishFetch(std::size_t fetch, std::uint64_t seq, const engine::HttpReply& reply);
  void buildProductPages();
  void refreshPageTexts();
  void showBalance();
  void onPrizeText(const std::string& body);

  App& app_;
  engine::Group* view_ = nullptr;
  engine::Image* coin_ = nullptr;
  engine::Text* balance_ = nullptr;
  engine::Text* prizeText_ = nullptr;
  engine::Scroller* list_ = nullptr;
  std::optional<nlohmann::json> products_;
  std::vector<bool> pictureOk_;  // per product: its download came through
  // One download per picture file: products that share an id share the first one's picture.
  struct Fetch {
    std::string url;
    std::filesystem::path target;
    std::vector<std::size_t> products;
    engine::HttpRequestId requestId{};  // while it runs
    std::uint64_t seq = 0;              // its place among all picture requests
  };
  std::vector<Fetch> fetches_;
  std::size_t nextFetch_ = 0, running_ = 0;
  std::size_t downloadsDone_ = 0;
  bool downloading_ = false;
  int selected_ = 0;
  bool leaving_ = false;
};

}  // namespace app
