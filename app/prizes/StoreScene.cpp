#include "app/prizes/StoreScene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/core/App.h"
#include "app/prizes/Entries.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/display/PictureFile.h"
#include "engine/net/Http.h"
#include "engine/storage/Storage.h"

namespace app {
namespace {

constexpr const char* kMissingPicture = "graphics/missing.png";
constexpr const char* kCoinIcon = "graphics/marketStuff/coins.png";
constexpr double kPageHeight = 400;
// On a 480-high screen a full page would reach the bottom edge and hide the prize text; the page
// then gives up this much of its height, from the bottom, to a band for the text.
constexpr double kSmallScreenTextBand = 55;

// Picture downloads at once: the rest wait, so a long list does not hold every picture in memory.
constexpr std::size_t kParallelDownloads = 4;

// The newest request for each cached picture file, across visits: only the newest may write it,
// so an earlier visit's slow download never replaces what a later one wrote.
std::map<std::string, std::uint64_t>& latestPictureRequest() {
  static std::map<std::string, std::uint64_t> latest;
  return latest;
}
std::uint64_t nextPictureRequest() {
  static std::uint64_t seq = 0;
  return ++seq;
}

bool isWebAddress(const std::string& url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// "Your entries: N" in the player's language, N comma-grouped; a count that is not a whole
// number of entries the game could hold shows none.
std::string entriesText(App& app, double n) {
  if (!(n >= 0 && n <= 1e12 && n == std::floor(n))) return tr(app, "your_entries");
  return trCount(app, "your_entries_count", n);
}

}  // namespace

std::string cutEncoded(const std::string& text, std::size_t maxBytes) {
  std::size_t decoded = 0, i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      byte = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      len = 3;
    }
    // A character's continuation bytes stay with it, even past the bound.
    if (decoded >= maxBytes && !isContinuation(byte)) break;
    decoded += 1;
    i += len;
  }
  return text.substr(0, i);
}

std::string cutPlain(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

nlohmann::json boundProducts(const nlohmann::json& list) {
  nlohmann::json out = nlohmann::json::array();
  if (!list.is_array()) return out;
  const std::size_t n = std::min(list.size(), kMaxProducts);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = list[i];
    nlohmann::json kept = nlohmann::json::object();
    if (p.is_object()) {
      if (p.contains("id") && (p["id"].is_number() || p["id"].is_string())) {
        // An id is a file name stem at most; a longer one names no picture anyway.
        if (p["id"].is_string())
          kept["id"] = cutPlain(p["id"].get<std::string>(), 65);
        else
          kept["id"] = p["id"];
      }
      for (const auto& [key, bound] :
           {std::pair{"name", kMaxNameBytes}, std::pair{"descr", kMaxDescrBytes},
            std::pair{"rules", kMaxRulesBytes}, std::pair{"image", kMaxImageUrlBytes}}) {
        if (!p.contains(key)) continue;
        const auto& v = p[key];
        if (v.is_string())
          kept[key] = cutEncoded(v.get<std::string>(), bound);
        else if (v.is_number())
          kept[key] = v;
      }
      for (const char* key : {"entries", "coins"})
        if (p.contains(key) && p[key].is_number()) kept[key] = p[key];
    }
    out.push_back(std::move(kept));
  }
  return out;
}

bool acceptablePicture(const std::string& bytes) {
  if (bytes.size() > kMaxPictureBytes) return false;
  const auto header = engine::readPictureHeader(bytes);
  return header &&
         static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height) <=
             engine::PictureLimits{}.maxSourcePixels;
}

void StoreScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  view_ = &view;
  products_.reset();

  addImage(app_, view, "graphics/marketStuff/bg.png", w, h, 0, 0, engine::RefPoint::TopLeft);
  coin_ = &addImage(app_, view, kCoinIcon, 60, 42, w / 2, 35);
  coin_->name = "storeCoin";
  balance_ = &addText(app_, view, "", app_.launch.gameFont, 32, {0, 0, 0, 255});
  balance_->name = "storeBalance";
  balance_->setReferencePoint(engine::RefPoint::CenterLeft);
  showBalance();
  addBackButton(app_, view, [this] { leaving_ = true; });

  app_.api.getProducts(
      nlohmann::json::object(),
      [this](const std::optional<nlohmann::json>& reply) { onProductsReply(reply); }, owner());
  rt.http().request(
      engine::HttpRequest{.method = "GET",
                          .url = app_.setting("BASE_URL") + "pailpop-api/prizestxt.asp",
                          .maxReplyBytes = 1u << 20},
      [this](const engine::HttpReply& reply) {
        // Only a real answer is shown: an error page or a dead server leaves the space empty.
        if (!reply.isError && reply.status >= 200 && reply.status < 300)
          onPrizeText(cutPlain(reply.body, kMaxPrizeTextBytes));
      },
      owner());
}

void StoreScene::showBalance() {
  // The icon at the top centre, the amount 5 units to its right, however long it grows.
  balance_->setText(coinsText(app_, balance(app_)));
  const double w = app_.rt.content().width;
  coin_->x = w / 2;
  balance_->x = coin_->x + coin_->width() / 2 + 5;
  balance_->y = coin_->y;
  // A large balance on a narrow screen shrinks to end 5 units short of the right edge.
  balance_->setFit({.width = w - 5 - balance_->x});
}

void StoreScene::onPrizeText(const std::string& body) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  if (prizeText_) prizeText_->removeSelf();
  // Plain text, drawn as it came: nothing in it is markup. It keeps below the pages, at the
  // largest size from 20 down to 10 that holds it, and ends in an ellipsis when even 10 does not.
  const double room = h <= 480 ? kSmallScreenTextBand : h - 10 - (h / 2 + kPageHeight / 2 + 5);
  // A little short of the full width, so no line runs into the screen's edge.
  prizeText_ = &view_->add<engine::Text>(
      rt.assets(), engine::TextOptions{.text = body,
                                       .font = app_.launch.gameFont,
                                       .size = 20,
                                       .color = {255, 255, 255, 255},
                                       .width = w - 16,
                                       .align = engine::TextAlign::Center,
                                       .fit = {.width = w - 16, .height = room, .minSize = 10}});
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
    products_ = boundProducts((*reply)["products"]);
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
  fetches_.clear();
  nextFetch_ = 0;
  std::map<std::string, std::size_t> byStem;
  std::size_t immediate = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto stem = pictureStem(list[i]);
    const std::string url = productText(list[i], "image");
    if (!stem || url.empty()) {
      ++immediate;
      continue;
    }
    // The first product with an id decides its picture: the file holds one.
    auto [it, fresh] = byStem.try_emplace(*stem, fetches_.size());
    if (fresh)
      fetches_.push_back(
          Fetch{.url = url,
                .target = rt.storage().pathFor(*stem + ".png", engine::BaseDir::Caches),
                .products = {}});
    fetches_[it->second].products.push_back(i);
  }
  downloadsDone_ += immediate;
  pumpDownloads();
}

void StoreScene::pumpDownloads() {
  while (running_ < kParallelDownloads && nextFetch_ < fetches_.size()) {
    const std::size_t f = nextFetch_++;
    const std::uint64_t seq = fetches_[f].seq = nextPictureRequest();
    latestPictureRequest()[fetches_[f].target.string()] = seq;
    if (!isWebAddress(fetches_[f].url)) {
      finishFetch(f, seq,
                  engine::HttpReply{.isError = true, .errorText = "not a web address", .file = {}});
      continue;
    }
    ++running_;
    fetches_[f].requestId = app_.rt.http().request(
        engine::HttpRequest{
            .method = "GET", .url = fetches_[f].url, .maxReplyBytes = kMaxPictureBytes},
        [this, f, seq](const engine::HttpReply& r) {
          --running_;
          fetches_[f].requestId = {};
          finishFetch(f, seq, r);
          pumpDownloads();
        },
        owner());
  }
  if (products_ && downloadsDone_ == products_->size() && !products_->empty() && !list_)
    buildProductPages();
}

void StoreScene::finishFetch(std::size_t f, std::uint64_t seq, const engine::HttpReply& r) {
  const Fetch& fetch = fetches_[f];
  bool ok = !r.isError && r.status >= 200 && r.status < 300 && acceptablePicture(r.body);
  const auto latest = latestPictureRequest().find(fetch.target.string());
  if (latest != latestPictureRequest().end() && latest->second == seq) {
    if (ok) {
      ok = engine::Storage::writeFileAtomic(fetch.target, r.body);
    } else {
      // A picture from an earlier visit would stand for a product the server no longer shows
      // that way; the placeholder tells the truth.
      std::error_code ec;
      std::filesystem::remove(fetch.target, ec);
    }
    latestPictureRequest().erase(latest);
  } else {
    ok = false;  // a newer request owns the file now
  }
  for (std::size_t i : fetch.products) pictureOk_[i] = ok;
  downloadsDone_ += fetch.products.size();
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
  const auto& font = app_.launch.gameFont;

  engine::ScrollerParams p;
  p.layers.emplace();
  int number = 0;
  for (const auto& product : *products_) {
    ++number;
    std::string picture = kMissingPicture;
    engine::BaseDir base = engine::BaseDir::Resources;
    // Its header was checked when it came; nothing is decoded before its page is near.
    const auto at = static_cast<std::size_t>(number - 1);
    if (const auto stem = pictureStem(product); stem && at < pictureOk_.size() && pictureOk_[at]) {
      picture = *stem + ".png";
      base = engine::BaseDir::Caches;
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
                                   .size = 24,
                                   // A long name from the server keeps above the picture.
                                   .textFit = {.width = pageW - 40, .height = 2 * 24 + 8}},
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
  // Only the shown page and its neighbours exist: a long list costs what three pages cost.
  p.keepPages = 1;
  p.startPos = app_.photoSession.frameIdx;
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
  const int pages = std::min(list_->pageCount(), static_cast<int>(products_->size()));
  for (int n = 1; n <= pages; ++n) {
    const auto& product = (*products_)[static_cast<std::size_t>(n - 1)];
    list_->setLabel(n, 1, entriesText(app_, productNumber(product, "entries")));
    // What the entries overlay charges for one entry; a price it would not take reads as such.
    const auto price = entryPrice(product);
    list_->setLabel(n, 2,
                    price ? coinsText(app_, static_cast<double>(*price))
                          : trOr(app_, "entries_unavailable_title", "Not Open Yet"));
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
  rt.scenes().showOverlay(
      kEntriesOverlay, EntryParams{.product = (*products_)[static_cast<std::size_t>(page - 1)]},
      {.isModal = true, .effect = engine::TransitionEffect::Fade, .time = 400},
      [this](const EntryResult& result) { onEntriesClosed(result); }, owner());
}

void StoreScene::onEntriesClosed(const EntryResult& result) {
  showBalance();
  const int entries = result.entries;
  if (result.added && entries > 0 && products_ && selected_ >= 1 &&
      selected_ <= static_cast<int>(products_->size())) {
    auto& product = (*products_)[static_cast<std::size_t>(selected_ - 1)];
    if (product.is_object()) product["entries"] = productNumber(product, "entries") + entries;
  }
  refreshPageTexts();
}

// Hiding the scene in any other way, such as under an overlay, does not remove it here.
void StoreScene::hide(engine::ScenePhase phase) {
  // Leaving by the back button discards the store, so the next visit asks the server again.
  if (phase == engine::ScenePhase::Did && leaving_) app_.rt.scenes().removeScene(name());
}

void StoreScene::destroy() {
  // Pictures still coming are not wanted now; a later visit asks again.
  for (auto& fetch : fetches_) {
    if (!fetch.requestId) continue;
    app_.rt.http().cancel(fetch.requestId);
    if (auto it = latestPictureRequest().find(fetch.target.string());
        it != latestPictureRequest().end() && it->second == fetch.seq)
      latestPictureRequest().erase(it);
  }
  fetches_.clear();
  running_ = 0;
  if (list_) list_->free();
  list_ = nullptr;
}

}  // namespace app
