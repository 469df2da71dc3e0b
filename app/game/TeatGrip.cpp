/*
 * Turns touches into teat pulls. touchDown gives a finger its marker and claims at most one teat,
 * onMarkerEvent then receives that finger's later phases, onPull turns moves into a scale, and
 * letGo followed by removeMarker ends the hold. The teats' images carry the current stretch, and
 * bounds() reads it back, so the area that accepts a finger changes shape with the pull.
 */
#include "app/game/TeatGrip.h"

#include "app/game/RoundModel.h"
#include "engine/anim/Tweens.h"
#include "engine/core/Runtime.h"

namespace app {

using engine::TouchEvent;
using engine::TouchPhase;

namespace {

engine::TweenProps scaleTo(double s) {
  engine::TweenProps p;
  p.xScale = s;
  p.yScale = s;
  return p;
}

}  // namespace

TeatGrip::TeatGrip(engine::Runtime& rt, const RoundModel& round, const AnimalRecord& animal,
                   double sx, std::vector<engine::Image*> teats, engine::Group& markerLayer,
                   FullPull onFullPull)
    : rt_(rt),
      round_(round),
      animal_(animal),
      sx_(sx),
      markerLayer_(markerLayer),
      onFullPull_(std::move(onFullPull)) {
  // Pictures and records are paired by index, and a surplus on either side is ignored. The stored
  // pointers lead into animal.teats, so that vector must not be resized while the grip lives.
  for (std::size_t i = 0; i < teats.size() && i < animal.teats.size(); ++i)
    teats_.push_back({.image = teats[i], .record = &animal.teats[i]});
}

bool TeatGrip::touchDown(const TouchEvent& ev) {
  if (!round_.running()) return false;
  const int finger = ev.id;
  removeMarker(finger);  // a finger id is reused only after its lift; never two markers for one
  engine::Circle& circle =
      markerLayer_.add<engine::Circle>(40.0, engine::ShapeStyle{.fill = {255, 255, 255, 0}});
  circle.name = "fingerMarker";
  circle.isVisible = false;
  circle.x = ev.pos.x;
  circle.y = ev.pos.y;
  circle.addTouchListener([this, finger](const TouchEvent& e) { return onMarkerEvent(finger, e); });
  Marker& marker = markers_[finger];
  marker.circle = &circle;
  rt_.input().setFocus(finger, &circle);

  for (std::size_t i = 0; i < teats_.size(); ++i) {
    Teat& teat = teats_[i];
    const int n = static_cast<int>(i) + 1;
    // Where teats overlap, the first free one in order wins. A finger that hits none keeps its
    // marker without a teat, and its lift still clears latched_.
    if (!marker.teat && !teat.isTouched && bounds(n).contains(ev.pos)) {
      marker.teat = n;
      teat.isTouched = true;
      teat.firstTouch = ev.pos.y;
    }
  }
  return true;
}

bool TeatGrip::onMarkerEvent(int finger, const TouchEvent& ev) {
  auto it = markers_.find(finger);
  if (ev.id != finger || it == markers_.end()) return false;
  it->second.circle->x = ev.pos.x;
  it->second.circle->y = ev.pos.y;
  if (ev.phase == TouchPhase::Moved && round_.running()) {
    // The full-pull callback can erase this map entry, so `it` must not be used after this call.
    onPull(it->second, ev);
    return true;
  }
  if (ev.phase == TouchPhase::Began) return false;
  // A lift, a cancel, or a move while the round is not running ends the pull.
  latched_ = false;
  const std::optional<int> held = it->second.teat;
  if (held) letGo(*held);
  removeMarker(finger);
  return true;
}

void TeatGrip::onPull(const Marker& marker, const TouchEvent& ev) {
  if (!marker.teat) return;
  // Copied because `marker` may be gone once onFullPull_ returns; the code after the callback
  // relies on the teat and the local stretch instead.
  const int n = *marker.teat;
  if (!bounds(n).contains(ev.pos)) return;
  Teat& teat = teats_[n - 1];
  // With h = 100, a first touch at y 200 and the finger now at 230, stretch is 1.3 and xScale
  // becomes 1 - 0.3 / 5 = 0.94, if the record's limits allow it.
  double stretch = 1 + (ev.pos.y - teat.firstTouch) / teat.record->h;
  if (stretch < animal_.minimumScale) stretch = animal_.minimumScale;
  if (stretch > animal_.amountNeededToMilk) {
    stretch = animal_.amountNeededToMilk;
    if (!latched_) {
      latched_ = true;
      onFullPull_(n);  // may end the round and drop every marker, this one included
    }
  }
  teat.image->yScale = stretch;
  teat.image->xScale = 1 - (stretch - 1) / 5;
}

void TeatGrip::letGo(int n) {
  Teat& teat = teats_.at(n - 1);
  teat.firstTouch = 0;
  // A teat let go under the pause menu bounces back at once rather than after the resume.
  const bool now = round_.paused();
  // Each step starts the next on completion, 120 ms in total, and sets both axes, which also
  // undoes the narrowing.
  teat.image->tween(scaleTo(0.95), {.time = 50,
                                    .onComplete =
                                        [now](engine::DisplayObject& o) {
                                          o.tween(scaleTo(1.05),
                                                  {.time = 40,
                                                   .onComplete =
                                                       [now](engine::DisplayObject& o2) {
                                                         o2.tween(
                                                             scaleTo(1),
                                                             {.time = 30, .runsWhilePaused = now});
                                                       },
                                                   .runsWhilePaused = now});
                                        },
                                    .runsWhilePaused = now});
  teat.isTouched = false;
}

void TeatGrip::removeMarker(int finger) {
  auto it = markers_.find(finger);
  if (it == markers_.end()) return;
  // Focus is cleared only if this circle still holds it, and before the circle is removed.
  if (rt_.input().focus(finger) == it->second.circle) rt_.input().setFocus(finger, nullptr);
  it->second.circle->removeSelf();
  markers_.erase(it);
}

void TeatGrip::dropAll() {
  while (!markers_.empty()) removeMarker(markers_.begin()->first);
}

// Afterwards bounds(), stretch() and held() throw for any teat number, because teats_ is empty.
void TeatGrip::forget() {
  markers_.clear();
  teats_.clear();
}

// Teat numbers start at 1. The picture's x is its centre and y its top, so only x is shifted by
// half the width.
engine::Rect TeatGrip::bounds(int n) const {
  const Teat& teat = teats_.at(n - 1);
  const double w = teat.record->w * sx_ * teat.image->xScale;
  return {teat.image->x - w / 2, teat.image->y, w, teat.record->h * teat.image->yScale};
}

double TeatGrip::stretch(int n) const { return teats_.at(n - 1).image->yScale; }
bool TeatGrip::held(int n) const { return teats_.at(n - 1).isTouched; }

}  // namespace app
