/*
 * Builds the round's pictures and then changes them on the scene's orders; the round's state
 * itself stays in RoundModel. The builders add to the view from bottom to top, so the order in
 * which GameScene calls them, with the coin offer between field and spill, is the stacking. They
 * also set the pointers that the later calls use, so each picture must be built before it is
 * shown, moved or faded. Places taken from the animal's record are scaled by sx both across and
 * down, because the art keeps its proportions to the screen's width.
 */
#include "app/game/RoundView.h"

#include <algorithm>
#include <cstdio>

#include "app/core/App.h"
#include "app/ui/Ui.h"
#include "engine/anim/Tweens.h"
#include "engine/core/Runtime.h"

namespace app {

using engine::Group;
using engine::Image;
using engine::ImageOptions;
using engine::RefPoint;
using engine::Text;
using engine::TextOptions;

namespace {

// Sets alpha alone, so a fade names no other property of the picture as a target.
engine::TweenProps alphaTo(double a) {
  engine::TweenProps p;
  p.alpha = a;
  return p;
}

}  // namespace

// Two decimals hide the binary error that builds up as the model adds 0.1 per squirt: three
// squirts sum to 0.30000000000000004 and show as 0.30. Both the badge's first text and its updates
// come from here, so they match.
std::string bucketLine(App& app, double buckets) {
  char num[32];
  std::snprintf(num, sizeof num, "%4.2f", buckets);
  return tr(app, "Buckets") + ": " + num;
}

RoundView::RoundView(App& app, const AnimalRecord& animal, RoundLayout layout)
    : app_(app), animal_(animal), layout_(layout) {}

// The order is the depth of the scene: the bucket's back and its milk lie behind the teats and
// squirts, and the bucket's front covers them, so a stream seems to fall into the bucket.
void RoundView::buildField(Group& view) {
  auto& rt = app_.rt;
  const double width = layout_.width, height = layout_.height;
  playArea_ = &view.add<Image>(
      rt.assets(), ImageOptions{.path = "graphics/gamebg.png", .width = width, .height = height});
  playArea_->name = "playArea";
  playArea_->setReferencePoint(RefPoint::TopLeft);
  playArea_->x = 0;
  playArea_->y = 0;
  buildAnimal(view);
  buildBucket(view);
  buildTeats(view);
  // Same size and position as bucketBack in buildBucket; the two must move together or the bucket
  // comes apart.
  Image& front = view.add<Image>(
      rt.assets(), ImageOptions{.path = "graphics/bucketFront.png", .width = width, .height = 100});
  front.name = "bucketFront";
  front.x = width / 2;
  front.y = height - 30;
  // Added last, so the finger markers lie above the teats they belong to.
  markerLayer_ = &view.add<Group>();
  markerLayer_->name = "fingerMarkers";
}

void RoundView::buildAnimal(Group& view) {
  auto& assets = app_.rt.assets();
  const AnimalRecord& a = animal_;
  const double width = layout_.width, sx = layout_.sx();
  // Height and top fall back separately: a record with height 400 and no startY is drawn 400 tall
  // from 0, and one with only a startY is drawn 480 tall from there. Either half alone is logged.
  double artHeight = 480, top = 0;
  if (a.height && a.startY) {
    artHeight = *a.height;
    top = *a.startY;
  } else if (a.height) {
    app_.log("WARNING: YOU HAVE FORGOTTEN TO SET THIS ANIMALS 'startY'");
    artHeight = *a.height;  // the stated height, with the picture at the top
  } else if (a.startY) {
    app_.log(
        "WARNING: YOU HAVE FORGOTTEN TO SET THIS ANIMALS 'height' although there is a startY "
        "present");
    top = *a.startY;
  }
  // Scaled by the width's factor so the picture is not distorted: at sx 1.25 a height of 480
  // becomes 600.
  artHeight *= sx;

  animalLayer_ = &view.add<Group>();
  animalLayer_->name = "animalLayer";
  // The three pictures drawn through this share one size and centre line, so they line up; they
  // differ in their top edge, which is 0 except for animalBG.
  auto art = [&](const std::string& path, const char* name, double y) -> Image& {
    Image& img = animalLayer_->add<Image>(
        assets, ImageOptions{.path = path, .width = width, .height = artHeight});
    img.name = name;
    img.setReferencePoint(RefPoint::TopCenter);
    img.x = width / 2;
    img.y = y;
    return img;
  };
  art(a.animalMB, "insideUdderBG", 0);

  // The milk image is 5 tall with its top-right corner at (milkX, milkY); the level lifts its
  // top edge, so the image is anchored at its bottom-right corner and stretched upwards.
  insideUdderMilk_ = &animalLayer_->add<Image>(
      assets, ImageOptions{.path = a.animalMilk, .width = a.milkWidth * sx, .height = 5});
  insideUdderMilk_->name = "insideUdderMilk";
  insideUdderMilk_->setReferencePoint(RefPoint::BottomRight);
  insideUdderMilk_->x = a.milkX * sx;
  insideUdderMilk_->y = a.milkY * sx + 5;
  // Starts at the same full level as RoundModel, so the first squirt lowers the milk by one step
  // rather than making it jump.
  showUdderLevel(a.milkLvL);

  art(a.milkTicker, "GraduatedTicker", 0);
  art(a.animalBG, "animalBG", top);
}

void RoundView::buildBucket(Group& view) {
  auto& assets = app_.rt.assets();
  const double width = layout_.width, height = layout_.height;
  Group& layer = view.add<Group>();
  layer.name = "bucket";
  Image& back = layer.add<Image>(
      assets, ImageOptions{.path = "graphics/bucketBack.png", .width = width, .height = 100});
  back.name = "bucketBack";
  back.x = width / 2;
  back.y = height - 30;
  bucketMilk_ = &layer.add<Image>(
      assets, ImageOptions{.path = "graphics/milk.png", .width = width, .height = 100});
  bucketMilk_->name = "bucketMilk";
  bucketMilk_->x = width / 2;
  // Equals the model's bucketMilkStartY_ (content height + 25), the height the milk also returns
  // to after reaching its top. Change both together.
  bucketMilk_->y = height + 25;
}

void RoundView::buildTeats(Group& view) {
  auto& assets = app_.rt.assets();
  const AnimalRecord& a = animal_;
  const double sx = layout_.sx();
  const bool above = a.milkAboveTeat.value_or(false);
  teatLayer_ = &view.add<Group>();
  teatLayer_->name = "teats";
  teats_.clear();
  for (std::size_t i = 0; i < a.teats.size(); ++i) {
    const TeatRecord& t = a.teats[i];
    const int n = static_cast<int>(i) + 1;
    // Adds the picture at the moment of the call, so calling it before or after the teat is added
    // decides whether the stream lies beneath or above that teat.
    auto addSquirt = [&]() -> Image& {
      Image& s = teatLayer_->add<Image>(
          assets, ImageOptions{.path = "graphics/squirt.png", .width = 10, .height = 480});
      s.name = "squirt" + std::to_string(n);
      // Stays in place but unseen until squirt raises its alpha.
      s.alpha = 0;
      return s;
    };
    Image* squirt = above ? nullptr : &addSquirt();
    // The width follows sx but the height stays as recorded, since a pull is measured against it.
    Image& teat =
        teatLayer_->add<Image>(assets, ImageOptions{.path = "animals/" + a.world + "/" + a.id +
                                                            "/teat" + std::to_string(n) + ".png",
                                                    .width = t.w * sx,
                                                    .height = t.h});
    teat.name = "teat" + std::to_string(n);
    // Size and position refer to the top-centre point, so a pull stretches the teat downwards
    // and narrows it about its centre line.
    teat.setReferencePoint(RefPoint::TopCenter);
    teat.x = t.x * sx;
    teat.y = t.y * sx;
    if (above) squirt = &addSquirt();
    // Pushed in list order, so teat n is at index n - 1. The offsets are scaled here once, and
    // squirt adds them as they are.
    teats_.push_back(
        {.image = &teat, .squirt = squirt, .xoff = t.squirtXOff * sx, .yoff = t.squirtYOff * sx});
  }
}

void RoundView::buildSpill(Group& view) {
  const double width = layout_.width, height = layout_.height;
  spilledMilk_ = &view.add<Image>(
      app_.rt.assets(),
      ImageOptions{.path = "graphics/spilledMilk.png", .width = width, .height = height});
  spilledMilk_->name = "spilledMilk";
  spilledMilk_->x = width / 2;
  spilledMilk_->y = height / 2;
  // Covers the whole screen, so it has to start transparent; spill fades it in and out.
  spilledMilk_->alpha = 0;
}

void RoundView::buildBadge(Group& view, std::function<void()> onPause,
                           std::function<void()> onResume) {
  auto& rt = app_.rt;
  const std::string& font = app_.launch.gameFont;
  Group& badge = view.add<Group>();
  badge.name = "scoreBadge";
  Image& picture = badge.add<Image>(
      rt.assets(), ImageOptions{.path = "graphics/scoreBadge.png", .width = 175, .height = 100});
  picture.name = "scoreBadgeImage";
  picture.setReferencePoint(RefPoint::TopLeft);
  picture.x = 75;
  picture.y = -25;
  // The centre of the badge picture from its top-left corner and size: (162.5, 25). The texts are
  // placed around it, so moving or resizing the picture means changing these numbers too.
  const double cx = 75 + 175 / 2.0, cy = -25 + 100 / 2.0;
  // Dark lettering: the badge picture is light.
  const engine::Color ink{74, 44, 20, 255};
  bucketText_ = &badge.add<Text>(
      rt.assets(),
      TextOptions{.text = bucketLine(app_, 0), .font = font, .size = 16, .color = ink});
  bucketText_->name = "bucketText";
  bucketText_->x = cx;
  bucketText_->y = cy - 2;
  Text& nameText = badge.add<Text>(
      rt.assets(),
      TextOptions{
          .text = tr(app_, "Name") + ": " + animal_.name, .font = font, .size = 14, .color = ink});
  nameText.name = "nameText";
  nameText.x = cx;
  nameText.y = cy + 16;

  // Pause and resume occupy the same spot, and one of them is visible at a time; showPaused swaps
  // them.
  pauseButton_ = &addImageButton(
      app_, badge,
      {.id = "pause",
       .file = "graphics/pause.png",
       .pressedFile = "graphics/pause.png",
       .width = 36,
       .height = 36,
       .x = 23,
       .y = 30,
       .onRelease = [onPause = std::move(onPause)](const engine::ButtonEvent&) { onPause(); }});
  pauseButton_->name = "pauseButton";
  resumeButton_ = &addImageButton(
      app_, badge,
      {.id = "resume",
       .file = "graphics/btnBack.png",
       .pressedFile = "graphics/btnBack.png",
       .width = 36,
       .height = 36,
       .x = 23,
       .y = 30,
       .onRelease = [onResume = std::move(onResume)](const engine::ButtonEvent&) { onResume(); }});
  resumeButton_->name = "resumeButton";
  resumeButton_->isVisible = false;
}

// In teat order, so index + 1 is the teat number. These point at the displayed images themselves,
// and the list is empty before buildField.
std::vector<Image*> RoundView::teatImages() const {
  std::vector<Image*> out;
  for (const Teat& t : teats_) out.push_back(t.image);
  return out;
}

// Level 0 is the image's own 5 units. A level of -60 gives a column of 65 and a yScale of 13,
// level 3 gives 2 and 0.4, and from level 5 on the picture is hidden.
void RoundView::showUdderLevel(double level) {
  // The column runs from the level down to the image's bottom edge, 5 below its top; once the
  // level has sunk past that edge there is no milk left to show.
  const double column = std::max(0.0, 5 - level);
  insideUdderMilk_->yScale = column / 5;
  insideUdderMilk_->isVisible = column > 0;
}

void RoundView::showBuckets(double buckets) { bucketText_->setText(bucketLine(app_, buckets)); }

void RoundView::showBucketMilk(double y) { bucketMilk_->y = y; }

// Teats are numbered from 1; a number outside the list makes at() throw. `bounds` is the teat as
// it stands now, so the stream leaves from the tip of the stretched teat.
void RoundView::squirt(int n, const engine::Rect& bounds) {
  Teat& teat = teats_.at(n - 1);
  Image& squirt = *teat.squirt;
  // A fade left from the previous squirt would otherwise go on lowering the alpha set below.
  squirt.cancelTweens();
  squirt.x = teat.image->x + teat.xoff;
  squirt.y = bounds.bottom() + teat.yoff;
  squirt.alpha = 1;
  squirt.tween(alphaTo(0), {.time = 100});
}

// Both fades are set up at once and must not overlap, as they drive the same alpha: in from 0 to
// 250 ms, full until 1000, out by 1250. `then` runs at the end of the second; GameScene uses it to
// show the coin offer.
void RoundView::spill(std::function<void()> then) {
  spilledMilk_->toFront();
  spilledMilk_->tween(alphaTo(1), {.time = 250});
  spilledMilk_->tween(alphaTo(0),
                      {.time = 250,
                       .delay = 1000,
                       .onComplete = [then = std::move(then)](engine::DisplayObject&) { then(); }});
}

// Swaps the buttons and nothing more; stopping the model and the round's tweens is up to
// GameScene.
void RoundView::showPaused(bool paused) {
  pauseButton_->isVisible = !paused;
  resumeButton_->isVisible = paused;
}

}  // namespace app
