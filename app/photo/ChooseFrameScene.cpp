/*
 * Shows ten numbered frames as pages to swipe through and lets the player pick one, buying it
 * first if it is still locked. A tap reaches onFrameSelected, which goes straight to selectFrame
 * for an owned frame and otherwise to showBuyDialog; from there buyFrame pays through the wallet
 * and ends in selectFrame as well. The confirmation panel is built once and then only shown or
 * hidden through its alpha. The chosen number and the lock badges live in the photo session, so
 * they outlast this scene's view.
 */
#include <cstdio>

#include "app/core/App.h"
#include "app/core/Purchase.h"
#include "app/photo/Feature.h"
#include "app/photo/Scenes.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/widget/Scroller.h"

namespace app::photo {
namespace {

// The badge's centre sits 105 right of and above the frame's centre. Half the frame is 110 and the
// badge reaches 105 + 25 = 130, so it overhangs the corner by 20.
constexpr double kFrameSize = 220, kLockSize = 50, kLockOffset = 105, kDotSize = 8;
constexpr double kPageTime = 400;

}  // namespace

std::string frameFile(int n, const std::string& suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", n);
  return std::string("frothify/graphics/frames_milk/F") + digits + suffix + ".png";
}

void ChooseFrameScene::create(engine::Group& view) {
  app_.market();  // built and saved on first load, as the level select does
  auto& g = app_.photoSession;
  auto& rt = app_.rt;
  const auto& c = rt.content();
  const double w = c.width, h = c.height, cx = w / 2, cy = h / 2;
  // From here on the feature draws its sharp pictures, whatever the screen.
  g.hdSuffix = "@2";

  auto& bg = addImage(app_, view, "frothify/graphics/appBG" + g.hdSuffix + ".jpg", w, h, cx, cy);
  bg.name = "background";
  auto& bar = view.add<engine::RectShape>(w, 70, engine::ShapeStyle{.fill = {74, 50, 38, 110}});
  bar.setReferencePoint(engine::RefPoint::TopLeft);
  bar.x = 0;
  bar.y = 0;
  bar.name = "titleBar";
  // Right of the back arrow, wide enough for the title at its size.
  auto& plate = addImage(app_, view, "Buttons/RoundRectButtonVariant.png", 222, 60, cx + 26, 35);
  plate.name = "titlePlate";
  auto& title = addFitText(app_, view, tr(app_, "Choose a Frame"), app_.launch.gameFont, 25,
                           {0, 0, 0, 255}, 200, 50);
  title.name = "title";
  title.x = plate.x;
  title.y = plate.y;

  // Has to come before the list is inserted: the list's position is looked up from the panel, and
  // a tap on a locked frame uses the pointers set there.
  buildPanel(view);

  // Serves here as the number of pages. Whether a frame is locked is asked separately for each
  // number below.
  g.numFreeFrames = 10;
  std::vector<engine::ScrollerLayer> layers;
  for (int n = 1; n <= g.numFreeFrames; ++n) {
    // The tag travels through the scroller as JSON and comes back in onSelect, where it is read as
    // an int, so it must stay a plain number.
    engine::ScrollerLayer layer{.tag = n, .state = true};
    // The order of these entries matters: the picture is entry 0 and the badge entry 1, and the
    // naming loop below fetches them by those indexes.
    layer.frames.push_back({.fileName = frameFile(n, g.hdSuffix),
                            .width = kFrameSize,
                            .height = kFrameSize,
                            .x = cx,
                            .y = cy});
    if (!app_.constants.checkIfBackgroundBought(n))
      layer.frames.push_back({.fileName = "frothify/graphics/lock" + g.hdSuffix + ".png",
                              .width = kLockSize,
                              .height = kLockSize,
                              .x = cx + kLockOffset,
                              .y = cy - kLockOffset});
    layers.push_back(std::move(layer));
  }
  // Opens at the session's frame number, so a player who comes back finds the frame picked last.
  // Pages count from 1, as the tags do.
  auto list = engine::Scroller::create(
      rt, engine::ScrollerParams{
              .layers = std::move(layers),
              .time = kPageTime,
              .startPos = g.frameIdx,
              .onSelect = [this](const nlohmann::json& tag,
                                 const nlohmann::json&) { onFrameSelected(tag.get<int>()); },
              .onChange = [](const nlohmann::json&) {},
              .pager =
                  engine::ScrollerPager{
                      .normal = engine::ScrollerPagerImage{"frothify/graphics/pagerInactive" +
                                                               g.hdSuffix + ".png",
                                                           kDotSize, kDotSize},
                      .selected = engine::ScrollerPagerImage{"frothify/graphics/pagerActive" +
                                                                 g.hdSuffix + ".png",
                                                             kDotSize, kDotSize},
                      .y = h - kDotSize - 5,
                      .show = true}});
  list->name = "frameList";
  // Each page's frame image carries its number; a badge is "lock", listed by its page.
  for (int n = 1; n <= list->pageCount(); ++n) {
    if (engine::Image* frame = list->frame(n, 0).image) frame->name = std::to_string(n);
    // An owned frame's page has no second entry, so a null image here is the normal case and adds
    // nothing to the session's locks.
    if (engine::Image* lock = list->frame(n, 1).image) {
      lock->name = "lock";
      // The owner is kept beside the raw pointer so that buyFrame can tell whether the badge still
      // exists. Building the scene again appends to this list, so entries of an earlier view can
      // still be in it.
      g.locks.push_back({"lock" + std::to_string(n), lock, lock->owner()});
    }
  }
  // The list lies beneath the panel.
  std::size_t panelAt = 0;
  while (panelAt < view.numChildren() && &view.child(panelAt) != sureGroup_) ++panelAt;
  // Taking the panel's own index pushes the panel up by one: if it was child 4, the list becomes 4
  // and the panel 5.
  list_ = &view.insert(std::move(list), static_cast<int>(panelAt));

  addBackArrow(app_, view, [this](const engine::ButtonEvent&) { back(); });
}

void ChooseFrameScene::buildPanel(engine::Group& view) {
  const auto& c = app_.rt.content();
  const double w = c.width, h = c.height, cx = w / 2, cy = h / 2;
  auto& panel = view.add<engine::Group>();
  panel.name = "sureGroup";
  sureGroup_ = &panel;
  // The shade only darkens: it has no listener, so swipes and taps beside the buttons reach
  // the list beneath.
  auto& shade = panel.add<engine::RectShape>(w, h, engine::ShapeStyle{.fill = {0, 0, 0, 255}});
  shade.setReferencePoint(engine::RefPoint::TopLeft);
  shade.x = 0;
  shade.y = 0;
  shade.alpha = 0.5;
  addImage(app_, panel, "graphics/Sure_bg.png", 300, 210, cx, cy);
  auto& question = addText(app_, panel, "", app_.launch.gameFont, 20, {0, 0, 0, 255}, 250,
                           engine::TextAlign::Center);
  question_ = &question;
  question.name = "sureText";
  // The text is still empty here and is filled in by showBuyDialog; the box is set now so that a
  // long translation has its limits from the start.
  question.setFit({.width = 250, .height = 90});
  question.x = cx;
  question.y = cy - 30;

  // Gives the three buttons one look and one release rule. The action is copied into the handler
  // because the handler outlives this function, while the helper itself is used only within it.
  auto panelButton = [&](const std::string& id, const std::string& file, const std::string& pressed,
                         double bw, double bh, const std::string& label,
                         std::function<void(bool)> action) -> engine::Button& {
    return addButton(app_, panel,
                     {.id = id,
                      .defaultFile = file,
                      .overFile = pressed,
                      .width = bw,
                      .height = bh,
                      .label = label,
                      .font = app_.launch.gameFont,
                      .fontSize = app_.launch.gameFontSize,
                      .labelColor = {255, 255, 255, 255},
                      .labelOverColor = {60, 40, 30, 255},
                      .onEvent = [action](const engine::ButtonEvent& ev) {
                        // A cancelled touch does nothing. On release the action runs even when the
                        // finger has slid off, and is told so: the click sounds either way, but
                        // the button's effect needs a release inside.
                        if (ev.touch.phase == engine::TouchPhase::Ended && ev.touch.target)
                          action(endedInside(*ev.touch.target, ev.touch));
                        return true;
                      }});
  };
  auto& buy = panelButton("buy", "graphics/Sure_yes.png", "graphics/Sure_yesPushed.png", 108, 60,
                          tr(app_, "Buy"), [this](bool inside) { buyFrame(inside); });
  buy.x = cx - 62;
  buy.y = cy + 55;
  auto& no = panelButton("no", "graphics/Sure_no.png", "graphics/Sure_noPushed.png", 108, 60,
                         tr(app_, "No"), [this](bool inside) { closeBuyDialog(inside); });
  no.x = cx + 62;
  no.y = cy + 55;
  auto& close = panelButton("close", "graphics/Sure_cancel.png", "graphics/Sure_cancelPushed.png",
                            48, 51, "", [this](bool inside) { closeBuyDialog(inside); });
  // The panel picture is 300 by 210, so its top right corner lies at cx + 150, cy - 105. The
  // button's centre is 14 in from there, and half its width is 24, so it juts out 10 to the right.
  close.x = cx + 150 - 14;
  close.y = cy - 105 + 14;
  panel.alpha = 0;
}

// Ownership is asked at each tap rather than remembered from create, so a frame bought since then
// opens without the dialog.
void ChooseFrameScene::onFrameSelected(int n) {
  if (app_.constants.checkIfBackgroundBought(n))
    selectFrame(n);
  else
    showBuyDialog(n);
}

void ChooseFrameScene::selectFrame(int n) {
  app_.photoSession.frameIdx = n;
  app_.rt.director().gotoScene(kPlacePhotoScene, engine::SlideEffect::SlideLeft,
                               app_.photoSession.sceneTransitionTime);
}

void ChooseFrameScene::showBuyDialog(int n) {
  pendingFrame_ = n;
  // The price is spelled out in the text key, apart from the FRAME_PRICE that buyFrame charges; a
  // new price has to be changed in both places.
  question_->setText(tr(app_, "Costs 100 coins, are you sure?"));
  sureGroup_->alpha = 1;
}

void ChooseFrameScene::buyFrame(bool inside) {
  playClick(app_);
  if (!inside || !pendingFrame_) return;
  const int n = *pendingFrame_;
  // The coins and the frame are saved in one step, so a crash cannot take one without the other.
  switch (app_.wallet.buyFrame(n, FRAME_PRICE)) {
    // Only a purchase made just now changes the wallet and calls for a flush; a frame already
    // owned goes on to the selection without one.
    case PurchaseResult::Bought:
      app_.walletSync.flush();
      break;
    case PurchaseResult::AlreadyOwned:
      break;
    // Returning here leaves the panel open and selects nothing.
    case PurchaseResult::NotEnoughCoins:
    case PurchaseResult::NotForSale:
      return;
    case PurchaseResult::NotSaved:
      // Nothing was taken; the player may try again.
      alertKeys(app_, "error", "purchase_not_saved");
      return;
  }
  sureGroup_->alpha = 0;
  const std::string id = "lock" + std::to_string(n);
  // Goes through the whole list without stopping at the first match, since an entry of an earlier
  // view can have the same id. The watch is tested before the badge is touched.
  for (auto& lock : app_.photoSession.locks)
    if (lock.id == id && engine::alive(lock.watch)) lock.badge->alpha = 0;
  selectFrame(n);
}

// The pending number is left as it is: showBuyDialog overwrites it before the panel is shown
// again.
void ChooseFrameScene::closeBuyDialog(bool inside) {
  playClick(app_);
  if (inside) sureGroup_->alpha = 0;
}

void ChooseFrameScene::back() {
  auto& director = app_.rt.director();
  director.gotoScene(kHomeScene, engine::SlideEffect::SlideRight,
                     app_.photoSession.sceneTransitionTime);
  director.purgeScene(kChooseFrameScene);
}

// The message is shared by the whole feature, so one put up by the home scene while it processed a
// photo could otherwise stay over the next scene.
void ChooseFrameScene::exit() { feature(app_).status.removeStatusMessage(); }

// The view owns these objects; the scene holds only plain pointers. The list is freed while its
// pointer is still set, then all of them are cleared.
void ChooseFrameScene::destroy() {
  if (list_) list_->free();
  list_ = nullptr;
  sureGroup_ = nullptr;
  question_ = nullptr;
}

}  // namespace app::photo
