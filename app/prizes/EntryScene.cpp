/*
 * Lets the player choose how many entries of one product to buy and sends the purchase. The arrows
 * and the max button change entryCount_, and refresh redraws the count and the coins left from it.
 * submit asks for confirmation, sendEntries passes the purchase to the wallet sync, and onOutcome
 * takes the answer. The flags pending_, added_ and closing_, with the wallet's own pending
 * purchase, decide which presses still count. create reads the product and price before it builds
 * the widgets that refresh needs.
 */
#include "app/prizes/EntryScene.h"

#include <algorithm>

#include "app/core/App.h"
#include "app/prizes/Products.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/native/Native.h"

namespace app {
namespace {

// The product's name as the server sent it, for analytics.
std::string rawName(const nlohmann::json& product) {
  // The key is checked first because the const operator[] must not be given a missing one, and the
  // type because get throws on a value that is no string.
  if (product.is_object() && product.contains("name") && product["name"].is_string())
    return product["name"].get<std::string>();
  return "";
}

constexpr engine::Color kBlack{0, 0, 0, 255};

}  // namespace

long long EntryScene::balance() const { return app_.wallet.wholeBalance(); }

long long EntryScene::remainingCoins() const {
  // Bought, or an unsettled purchase whose cost the balance already holds back: what is left.
  if (added_ || app_.wallet.pendingEntries()) return balance();
  // With a balance of 100, a price of 30 and 2 entries, 40 is left; 4 entries would give -20,
  // shown as 0. Without a price nothing is taken off.
  return std::max(0LL, balance() - entryCount_ * price_.value_or(0));
}

// The id keeps its JSON type, so comparing it with a purchase's id tells the number 7 from the
// string "7".
nlohmann::json EntryScene::productId() const {
  return product_.is_object() && product_.contains("id") ? product_["id"] : nlohmann::json("");
}

void EntryScene::showPending() {
  // An earlier purchase still waiting for the server's answer is the one Submit asks for again;
  // the counter stands still until it is settled.
  const auto& p = app_.wallet.pendingEntries();
  // No pending purchase, or one for another product, gives 0. submit still goes on with 0 in the
  // second case, since it accepts any pending purchase.
  entryCount_ = p && p->productId == productId() ? static_cast<int>(p->count) : 0;
}

void EntryScene::create(engine::Group& view, const engine::SceneParams& params) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const auto& font = app_.launch.gameFont;
  // Without parameters product_ stays a null value, which reads as no price, no picture and empty
  // texts.
  if (const auto* p = params.get<EntryParams>()) product_ = p->product;
  price_ = entryPrice(product_);
  showPending();

  addImage(app_, view, "graphics/marketStuff/bg.png", w, h, 0, 0, engine::RefPoint::TopLeft);
  auto& shade = view.add<engine::RectShape>(w, h, engine::ShapeStyle{.fill = {0, 0, 0, 255}});
  shade.setReferencePoint(engine::RefPoint::TopLeft);
  shade.x = 0;
  shade.y = 0;
  shade.alpha = 0.5;
  shade.addTouchListener([](const engine::TouchEvent&) { return true; });

  remaining_ = &addText(app_, view, "", font, 24, {255, 255, 255, 255});
  remaining_->name = "entryRemaining";
  remaining_->setReferencePoint(engine::RefPoint::TopRight);
  remaining_->x = w - 10;
  remaining_->y = 10;
  remainingCoin_ = &addImage(app_, view, "graphics/marketStuff/coins.png", 42.9, 30, 0, 0);
  remainingCoin_->name = "entryRemainingCoin";

  // Texts from the server keep to their share of the screen above the counter and the buttons:
  // smaller, then cut with an ellipsis.
  auto serverText = [&](const std::string& text, double size, double maxHeight) -> engine::Text& {
    return view.add<engine::Text>(
        rt.assets(), engine::TextOptions{.text = text,
                                         .font = font,
                                         .size = size,
                                         .color = {255, 255, 255, 255},
                                         .width = w - 20,
                                         .align = engine::TextAlign::Center,
                                         .fit = {.width = w - 20, .height = maxHeight}});
  };
  auto& name = serverText(productText(product_, "name"), 22, std::max(30.0, h * 0.1));
  name.name = "entryName";
  engine::Image* pic = nullptr;
  // Only a picture already in the caches folder is shown; otherwise pic stays null and the layout
  // closes the gap.
  if (const auto stem = pictureStem(product_);
      stem && rt.assets().image(*stem + ".png", engine::BaseDir::Caches).found) {
    pic = &view.add<engine::Image>(
        rt.assets(),
        engine::ImageOptions{
            .path = *stem + ".png", .base = engine::BaseDir::Caches, .width = 100, .height = 100});
    pic->name = "entryPicture";
    pic->setReferencePoint(engine::RefPoint::TopCenter);
  }
  auto& descr = serverText(productText(product_, "descr"), 16, std::max(36.0, h * 0.12));
  descr.name = "entryDescription";
  // The rules have what is left above a full counter, pictures at their smallest.
  const double rulesRoom =
      h - 10 - 50 - (2 * 50 + 2 * 20 + 8) - 5 - 40 - 64 - name.height() - descr.height() - 40;
  // Name and description must exist by now, as their fitted heights are subtracted. For a height
  // of 480 the fixed parts leave 123: a name of 25 and a description of 40 leave 58 for the rules,
  // and 30 is the least they are allowed.
  auto& rules = serverText(tr(app_, "rules") + ":\n" + productText(product_, "rules"), 14,
                           std::max(30.0, rulesRoom));
  rules.name = "entryRules";

  // Top to bottom, 10 apart; returns the bottom of the rules.
  auto stackTexts = [&](double picSize) {
    double top = 10 + 30;
    auto place = [&](engine::DisplayObject& o, double height) {
      o.setReferencePoint(engine::RefPoint::TopCenter);
      o.x = w / 2;
      o.y = top + 10;
      top = o.y + height;
    };
    place(name, name.height());
    if (pic) {
      pic->xScale = pic->yScale = picSize / 100;
      place(*pic, picSize);
    }
    place(descr, descr.height());
    place(rules, rules.height());
    return top;
  };
  const double buttonsTop = h - 10 - 50;
  // The counter needs its circle and an arrow's half length above and below it. Where the texts
  // leave less room (a small screen), the picture gives up some of its size first, then the circle.
  constexpr double kArrowHalf = 20, kFullCounter = 2 * 50 + 2 * kArrowHalf + 8;
  double top = stackTexts(100);
  // The second pass starts again from the top and places everything anew. With buttonsTop at 420
  // and texts ending at 290 the room is 125, 23 short of 148, so the picture shrinks to 77 and the
  // texts end at 267.
  if (pic && buttonsTop - (top + 5) < kFullCounter)
    top = stackTexts(std::max(64.0, 100 - (kFullCounter - (buttonsTop - (top + 5)))));

  auto labelled = [&](const std::string& id, const std::string& key, double x, double y, double bw,
                      double bh, double size, std::function<void()> action) -> engine::Button& {
    auto& b = addButton(
        app_, view,
        {.id = id,
         .defaultFile = "graphics/signUpButtonBG.png",
         .overFile = "graphics/signUpButtonBGPressed.png",
         .width = bw,
         .height = bh,
         .label = tr(app_, key),
         .font = font,
         .fontSize = size,
         .labelColor = kBlack,
         .labelOverColor = {60, 60, 60, 255},
         .onRelease = [action = std::move(action)](const engine::ButtonEvent&) { action(); }});
    b.name = id;
    b.x = x;
    b.y = y;
    return b;
  };
  const double cancelX = w / 2 - 20 - 60, submitX = w / 2 + 20 + 60;
  // close does not look at pending_ itself, so this button holds back while an answer is awaited.
  labelled("entryCancel", "cancel", cancelX, buttonsTop + 25, 120, 50, 18, [this] {
    if (!pending_) close();
  });
  labelled("entrySubmit", "submit", submitX, buttonsTop + 25, 120, 50, 18, [this] { submit(); });

  // The counter sits halfway between the texts and the buttons.
  const double room = buttonsTop - (top + 5);
  // A room of 148 gives (148 - 40 - 8) / 2 = 50, and 108 gives the smallest radius, 30.
  const double radius = std::clamp((room - 2 * kArrowHalf - 8) / 2, 30.0, 50.0);
  const double circleY = top + 5 + room / 2;
  auto& circle = view.add<engine::Circle>(radius, engine::ShapeStyle{.fill = {0, 0, 0, 255}});
  circle.alpha = 0.5;
  circle.x = cancelX;
  circle.y = circleY;
  count_ = &addText(app_, view, "0", font, 26, {255, 255, 255, 255});
  count_->name = "entryCount";
  count_->setFit({.width = 2 * radius - 8, .height = 2 * radius - 8});
  count_->x = cancelX;
  count_->y = circleY;
  auto arrow = [&](const std::string& id, double y, double rotation, std::function<void()> action) {
    auto& b = addImageButton(
        app_, view,
        {.id = id,
         .file = "Buttons/ArrowButton.png",
         .pressedFile = "Buttons/ArrowButtonPushed.png",
         .width = 40,
         .height = 30.8,
         .x = cancelX,
         .y = y,
         .onRelease = [action = std::move(action)](const engine::ButtonEvent&) { action(); }});
    b.name = id;
    b.rotation = rotation;
  };
  // Both arrows are one picture, 40 wide, turned a quarter or three quarters round, so it stands
  // 40 high. Centred on the circle's edge it reaches 20 past it, which is kArrowHalf.
  arrow("entryUp", circleY - radius, 90, [this] { up(); });
  arrow("entryDown", circleY + radius, 270, [this] { down(); });
  labelled("entryMax", "max_entries", submitX, circleY, 120, std::min(70.0, 2 * radius + 10), 20,
           [this] { max(); });

  refresh();
}

void EntryScene::refresh() {
  count_->setText(commaValue(static_cast<double>(entryCount_)));
  remaining_->setText(coinsText(app_, static_cast<double>(remainingCoins())));
  // Measured after setText, because the number grows to the left from its fixed right edge and the
  // coin has to stay 10 clear of it.
  const auto b = remaining_->contentBounds();
  remainingCoin_->x = b.x - 10 - remainingCoin_->width() / 2;
  remainingCoin_->y = b.y + b.h / 2;
}

void EntryScene::up() {
  if (pending_ || added_ || !price_ || app_.wallet.pendingEntries()) return;
  playClick(app_);
  // The next entry must be covered by what is left: with 100 coins at 30 each, 3 entries leave 10
  // and the count stays at 3.
  if (remainingCoins() >= *price_) ++entryCount_;
  refresh();
}

void EntryScene::down() {
  if (pending_ || added_ || app_.wallet.pendingEntries()) return;
  playClick(app_);
  if (entryCount_ > 0) --entryCount_;
  refresh();
}

void EntryScene::max() {
  if (pending_ || added_ || !price_ || app_.wallet.pendingEntries()) return;
  playClick(app_);
  // entryPrice never gives less than 1, so the division is defined. The cap of 1000000 keeps the
  // result within an int.
  entryCount_ = static_cast<int>(std::min<long long>(balance() / *price_, 1000000));
  refresh();
}

void EntryScene::submit() {
  if (pending_ || closing_ || added_) return;
  playClick(app_);
  if (!price_) {
    app_.rt.native().showAlert({.title = trOr(app_, "entries_unavailable_title", "Not Open Yet"),
                                .message = trOr(app_, "entries_unavailable_msg",
                                                "This prize is not open for entries right now."),
                                .buttons = {tr(app_, "ok")}});
    return;
  }
  // A count of 0 passes when the wallet holds a pending purchase, since that one is what gets
  // asked for again.
  if (entryCount_ <= 0 && !app_.wallet.pendingEntries()) {
    alertKeys(app_, "add_entries_title", "add_entries_msg");
    return;
  }
  const std::string message = replaceAll(trCount(app_, "submit_entries_msg", entryCount_), "%2",
                                         productText(product_, "name"));
  app_.rt.native().showAlert(
      {.title = tr(app_, "submit_entries"),
       .message = message,
       .buttons = {tr(app_, "cancel"), tr(app_, "submit")}},
      [this](int index) {
        // The index counts the buttons from 1 in the order given, and other values do nothing.
        if (index == 1) {
          logAction(app_, "Cancelled buying " + rawName(product_) + " entry");
        } else if (index == 2) {
          sendEntries();
        }
      },
      owner());
}

void EntryScene::sendEntries() {
  // The alert is answered some time after submit made its checks, so the state is tested again
  // here.
  if (pending_ || !price_ || (entryCount_ <= 0 && !app_.wallet.pendingEntries())) return;
  // Set before the call, so that an answer delivered while buyEntries still runs would find it set
  // and clear it for good.
  pending_ = true;
  app_.rt.native().setActivityIndicator(true);
  const nlohmann::json id = productId();
  // Journaled before it is sent; an earlier purchase still unsettled is asked for again
  // instead, under its own id, so a purchase whose answer was lost is never bought twice.
  app_.walletSync.buyEntries(
      entryCount_, id, entryCount_ * *price_,
      [this](const EntriesOutcome& outcome) { onOutcome(outcome); }, owner());
}

void EntryScene::onOutcome(const EntriesOutcome& outcome) {
  using K = EntriesOutcome::Kind;
  pending_ = false;
  app_.rt.native().setActivityIndicator(false);
  // The answer may settle an older purchase of another product, and then neither this count nor
  // added_ may be taken from it.
  const bool ours = outcome.purchase.productId == productId();
  switch (outcome.kind) {
    case K::NotSaved:
      alertKeys(app_, "error", "purchase_not_saved");
      return;
    case K::Unknown:
      // Nothing settled: the purchase stays pending (its coins held back) and is asked for again
      // under the same id by the next Submit or the next contact with the server.
      if (outcome.message.empty()) {
        alertKeys(app_, "error", "error_msg");
      } else {
        app_.rt.native().showAlert(
            {.title = tr(app_, "error"), .message = outcome.message, .buttons = {tr(app_, "ok")}});
      }
      refresh();
      return;
    case K::Refused:
      // showPending resets the count from the wallet. It runs first so that the refused count of
      // this product can replace that value and stay on show.
      showPending();
      if (ours) entryCount_ = static_cast<int>(outcome.purchase.count);
      app_.rt.native().showAlert(
          {.title = tr(app_, "error"), .message = outcome.message, .buttons = {tr(app_, "ok")}});
      refresh();
      return;
    case K::Paid:
    case K::PaidUnsaved:
      break;
  }
  const long long cost = outcome.purchase.cost;
  logAction(app_, "Bought " + rawName(product_) + " for " + std::to_string(cost));
  std::string message = tr(app_, "success_entries_msg");
  if (outcome.kind == K::PaidUnsaved)
    message += "\n\n" + trOr(app_, "purchase_finish_next_start",
                             "Your coins could not be updated on this device yet. They will be "
                             "the next time the game starts.");
  if (ours) {
    entryCount_ = static_cast<int>(outcome.purchase.count);
    // From here the arrows and Submit do nothing and remainingCoins returns the plain balance, so
    // this has to be set before refresh.
    added_ = true;
  } else {
    // An earlier purchase of another prize went through; this overlay's count is still open.
    entryCount_ = 0;
  }
  refresh();
  app_.rt.native().showAlert(
      {.title = tr(app_, "success"), .message = message, .buttons = {tr(app_, "ok")}},
      [this, ours](int) {
        if (ours) close();
      },
      owner());
}

void EntryScene::close() {
  // Cancel and the success alert can both lead here, and the flag lets the answer be given only
  // once. entries carries the count even when nothing was bought, so a caller has to go by added.
  if (closing_) return;
  closing_ = true;
  playClick(app_);
  answer(EntryResult{.added = added_, .entries = entryCount_});
  app_.rt.scenes().hideOverlay(false, engine::TransitionEffect::Fade, 400);
}

}  // namespace app
