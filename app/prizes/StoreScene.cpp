#include "app/prizes/StoreScene.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/core/App.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/net/Http.h"

namespace app {
namespace {

constexpr const char* kMissingPicture = "graphics/missing.png";
constexpr const char* kCoinIcon = "graphics/marketStuff/coins.png";
constexpr double kPageHeight = 400;
// On a 480-high screen a full page would reach the bottom edge and hide the prize text; the page
// then gives up this much of its height, from the bottom, to a band for the text.
constexpr double kSmallScreenTextBand = 55;

std::string wholeText(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
    return std::to_string(static_cast<long long>(v));
  return formatNumber(v);
}

}  // namespace

double productNumber(const nlohmann::json& product, const char* key) {
  if (!product.is_object() || !product.contains(key)) return 0;
  const auto& v = product[key];
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : 0;
}

std::string productText(const nlohmann::json& product, const char* key) {
  if (!product.is_object() || !product.contains(key)) return "";
  const auto& v = product[key];
  if (v.is_string()) return Utils::urldecode(v.get<std::string>());
  if (v.is_number()) return v.dump();
  return "";
}

std::optional<std::string> pictureStem(const nlohmann::json& product) {
  if (!product.is_object() || !product.contains("id")) return std::nullopt;
  const auto& v = product["id"];
  std::string id;
  if (v.is_number_integer()) {
    id = v.dump();
  } else if (v.is_string()) {
    id = v.get<std::string>();
  } else {
    return std::nullopt;
  }
  // The id names a file in the caches folder: letters, digits, '-' and '_' only, so no id from
  // the server can reach outside it.
  if (id.empty() || id.size() > 64) return std::nullopt;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
  return id;
}

void StoreScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  view_ = &view;
  products_.reset();

  addImage(app_, view, "graphics/marketStuff/bg.png", w, h, 0, 0, engine::RefPoint::TopLeft);
  coin_ = &addImage(app_, view, kCoinIcon, 60, 42, w / 2, 35);
  coin_->name = "storeCoin";
  balance_ = &addText(app_, view, "", app_.globals.gameFont, 32, {0, 0, 0, 255});
  balance_->name = "storeBalance";
  balance_->setReferencePoint(engine::RefPoint::CenterLeft);
  showBalance();
  addBackButton(app_, view, [this] { leaving_ = true; });

  app_.api.getProducts(
      nlohmann::json::object(),
      [this](const std::optional<nlohmann::json>& reply) { onProductsReply(reply); },
      life().watch());
  rt.http().request(
      engine::HttpRequest{.method = "GET",
                          .url = app_.setting("BASE_URL") + "pailpop-api/prizestxt.asp"},
      [this](const engine::HttpReply& reply) {
        // Only a real answer is shown: an error page or a dead server leaves the space empty.
        if (!reply.isError && reply.status >= 200 && reply.status < 300) onPrizeText(reply.body);
      },
      life().watch());
}

void StoreScene::showBalance() {
  // The icon at the top centre, the amount 5 units to its right, however long it grows.
  balance_->setText(coinsText(app_, balance(app_)));
  const double w = app_.rt.content().width;
  coin_->x = w / 2;
  balance_->x = coin_->x + coin_->width() / 2 + 5;
  balance_->y = coin_->y;
}

void StoreScene::onPrizeText(const std::string& body) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  if (prizeText_) prizeText_->removeSelf();
  // Plain text, drawn as it came: nothing in it is markup.
  // The largest size from 20 down to 10 that keeps the text below the pages.
  const double room = h <= 480 ? kSmallScreenTextBand : h - 10 - (h / 2 + kPageHeight / 2 + 5);
  for (double size = 20;; size -= 2) {
    // A little short of the full width, so no line runs into the screen's edge.
    prizeText_ = &addText(app_, *view_, body, app_.globals.gameFont, size, {255, 255, 255, 255},
                          w - 16, engine::TextAlign::Center);
    if (size <= 10 || prizeText_->height() <= room) break;
    prizeText_->removeSelf();
  }
  prizeText_->name = "prizeText";
  prizeText_->setReferencePoint(engine::RefPoint::BottomCenter);
  prizeText_->x = w / 2;
  prizeText_->y = h - 10;
}

void StoreScene::onProductsReply(const std::optional<nlohmann::json>& reply) {
  const bool usable = reply && reply->is_object() &&
                      !(reply->contains("error") && (*reply)["error"].is_string() &&
                        !(*reply)["error"].get<std::string>().empty());
  if (usable && reply->contains("products") && (*reply)["products"].is_array()) {
    products_ = (*reply)["products"];
    if (!list_) {
      startDownloads();
    } else {
      refreshPageTexts();
    }
    return;
  }
  alertKeys(app_, "could_not_load_title", "cant_earn_msg");
}

void StoreScene::startDownloads() {
  if (downloading_) return;
  downloading_ = true;
  auto& rt = app_.rt;
  const auto& list = *products_;
  pictureOk_.assign(list.size(), false);
  downloadsDone_ = 0;
  std::size_t immediate = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto stem = pictureStem(list[i]);
    const std::string url = productText(list[i], "image");
    if (!stem || url.empty()) {
      ++immediate;
      continue;
    }
    const auto target = rt.storage().pathFor(*stem + ".png", engine::BaseDir::Caches);
    rt.http().download(
        url, target,
        [this, i, target](const engine::HttpReply& r) {
          const bool ok = !r.isError && r.status >= 200 && r.status < 300;
          if (ok) {
            pictureOk_[i] = true;
          } else {
            // A picture from an earlier visit would stand for a product the server no longer
            // shows that way; the placeholder tells the truth.
            std::error_code ec;
            std::filesystem::remove(target, ec);
          }
          onDownloadDone();
        },
        life().watch());
  }
  downloadsDone_ += immediate;
  if (!list.empty() && downloadsDone_ == list.size()) buildProductPages();
}

void StoreScene::onDownloadDone() {
  ++downloadsDone_;
  if (products_ && downloadsDone_ == products_->size() && !list_) buildProductPages();
}

void StoreScene::buildProductPages() {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const double pageW = w - 20;
  const bool small = h <= 480;
  // A small screen has no room for the full page and the prize text below it: the page then
  // runs from below the balance to the text band, and the entries label moves up a little.
  const double pageH = small ? h - 10 - kSmallScreenTextBand - 65 : kPageHeight;
  const double panelY = small ? 65 + pageH / 2 : h / 2;
  const double c = small ? panelY + 5 : h / 2;
  const double entriesOff = small ? 150 : 170;
  const auto& font = app_.globals.gameFont;

  engine::ScrollerParams p;
  p.layers.emplace();
  int number = 0;
  for (const auto& product : *products_) {
    ++number;
    std::string picture = kMissingPicture;
    engine::BaseDir base = engine::BaseDir::Resources;
    if (const auto stem = pictureStem(product);
        stem && pictureOk_[static_cast<std::size_t>(number - 1)]) {
      if (rt.assets().image(*stem + ".png", engine::BaseDir::Caches).found) {
        picture = *stem + ".png";
        base = engine::BaseDir::Caches;
      }
    }
    const double picY = c - 10;
    const double coinY = picY + 80 + 10 + 21;
    p.layers->push_back(
        engine::ScrollerLayer{.tag = number,
                              .frames = {
                                  {.fileName = "graphics/marketStuff/marketTableBG.png",
                                   .width = pageW,
                                   .height = pageH,
                                   .y = panelY,
                                   .text = productText(product, "name"),
                                   .textYOff = c - 140 - panelY,
                                   .textAlign = engine::TextAlign::Center,
                                   .font = font,
                                   .size = 24},
                                  {.fileName = picture,
                                   .baseDir = base,
                                   .width = 160,
                                   .height = 160,
                                   .y = picY,
                                   .text = "",
                                   .textYOff = entriesOff,
                                   .font = font,
                                   .size = 18},
                                  {.fileName = kCoinIcon,
                                   .width = 60,
                                   .height = 42,
                                   .x = w / 2 - 30,
                                   .y = coinY,
                                   .text = "",
                                   .textXOff = 70,
                                   .font = font,
                                   .size = 24},
                              }});
  }
  p.time = 400;
  p.startPos = app_.globals.frameIdx;
  p.pager = engine::ScrollerPager{
      .normal =
          engine::ScrollerPagerImage{
              .graphic = "frothify/graphics/pagerInactive.png", .width = 8, .height = 8},
      .selected = engine::ScrollerPagerImage{
          .graphic = "frothify/graphics/pagerActive.png", .width = 8, .height = 8}};
  p.onSelect = [this](const nlohmann::json& tag, const nlohmann::json&) {
    if (tag.is_number_integer()) onProductSelected(tag.get<int>());
  };
  auto list = engine::Scroller::create(rt, std::move(p));
  if (!list) return;
  list->name = "storePages";
  list_ = &view_->insert(std::move(list));
  if (prizeText_) prizeText_->toFront();
  refreshPageTexts();
}

void StoreScene::refreshPageTexts() {
  if (!list_ || !products_) return;
  const auto& frames = list_->frames();
  const std::string entriesLabel = tr(app_, "your_entries") + ": ";
  for (std::size_t i = 0; i < products_->size() && 3 * i + 2 < frames.size(); ++i) {
    const auto& product = (*products_)[i];
    frames[3 * i + 1].text->setText(entriesLabel + wholeText(productNumber(product, "entries")));
    frames[3 * i + 2].text->setText("x" + wholeText(productNumber(product, "coins")));
  }
}

void StoreScene::onProductSelected(int page) {
  if (!products_ || page < 1 || page > static_cast<int>(products_->size())) return;
  auto& rt = app_.rt;
  if (!app_.constants.getHasRegistered()) {
    showSignUp(app_);
    return;
  }
  logAction(app_, "Selected " + std::to_string(page) + " from store");
  selected_ = page;
  rt.scenes().showOverlay(scene::kEntry,
                          {.isModal = true,
                           .effect = engine::TransitionEffect::Fade,
                           .time = 400,
                           .params = {{"product", (*products_)[static_cast<std::size_t>(page - 1)]},
                                      {"selected", page},
                                      {"client", name()}}});
}

void StoreScene::onEntriesClosed(const nlohmann::json& result) {
  showBalance();
  const bool added = result.is_object() && result.contains("phase") && result["phase"] == "added";
  const double entries = productNumber(result, "entries");
  if (added && entries > 0 && products_ && selected_ >= 1 &&
      selected_ <= static_cast<int>(products_->size())) {
    auto& product = (*products_)[static_cast<std::size_t>(selected_ - 1)];
    if (product.is_object()) product["entries"] = productNumber(product, "entries") + entries;
  }
  refreshPageTexts();
}

void StoreScene::hide(engine::ScenePhase phase) {
  // Leaving by the back button discards the store, so the next visit asks the server again.
  if (phase == engine::ScenePhase::Did && leaving_) app_.rt.scenes().removeScene(name());
}

void StoreScene::destroy() {
  if (list_) list_->free();
  list_ = nullptr;
}

}  // namespace app
