/*
 * Shows alerts one at a time from a queue whose front is the one on screen. show() appends and
 * presents only if nothing was waiting; press() and cancel() take an alert out and bring up the
 * next. The views are rebuilt from the front's spec for each alert, so the queue must be up to
 * date before presentNext() runs.
 */
#include "Alerts.h"

#include <algorithm>

#include "NativeViews.h"

namespace engine {

using namespace nativeview;

Alerts::Alerts(Group& layer, Assets& assets, const ContentArea& content)
    : layer_(layer), assets_(assets), content_(content) {}

AlertId Alerts::show(AlertSpec spec, AlertDone done, Owner owner) {
  // An alert whose answer nobody wants needs no owner; one with a callback but no owner is refused
  // with an empty id.
  if (done && !expectsOwner(owner, "alert")) return {};
  if (spec.buttons.empty()) spec.buttons.push_back("OK");
  // Alert numbers are never reused, so the number itself is the id's generation.
  const AlertId id{0, nextId_++};
  queue_.push_back({id, std::move(spec), {std::move(done), std::move(owner)}});
  if (queue_.size() == 1) presentNext();
  return id;
}

std::optional<AlertSpec> Alerts::current() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().spec;
}

void Alerts::presentNext() {
  closeView();
  if (queue_.empty()) return;
  const AlertSpec& spec = queue_.front().spec;
  auto& view = layer_.add<Group>();
  view.name = "alert";
  view_ = &view;
  addShade(view, content_, {0, 0, 0, 110});

  const double pw = std::min(270.0, content_.width - 40);
  const double cx = content_.width / 2;
  const double pad = 14, buttonH = 40;
  // The height of 100 is provisional: the panel is added first to lie behind the texts, and gets
  // its real height once they have been measured.
  auto& panel = view.add<RectShape>(pw, 100, ShapeStyle{.fill = kPanel}, 12);
  panel.setReferencePoint(RefPoint::TopLeft);
  double y = pad;
  Text& title = addText(view, assets_, spec.title, 18, cx, 0, pw - 2 * pad, kInk, "Helvetica-Bold");
  title.name = "alert.title";
  title.y = y;
  y += title.height() + 8;
  Text& message = addText(view, assets_, spec.message, 14, cx, y, pw - 2 * pad, kInk);
  message.name = "alert.message";
  y += message.height() + pad;
  // Two buttons side by side, more in a column, as phones lay them out.
  const std::size_t n = spec.buttons.size();
  const bool row = n <= 2;
  // On a panel 270 wide, two buttons get (270 - 3 * 14) / 2 = 114 each; in a column each gets 242.
  const double bw = row ? (pw - pad * (n + 1)) / n : pw - 2 * pad;
  const double bodyH = y;
  const double buttonsH = row ? buttonH : n * (buttonH + 8) - 8;
  const double ph = bodyH + buttonsH + pad;
  // Centred, but a tall alert starts no higher than 10 units below the top of the screen.
  const double top = std::max(content_.screenOriginY + 10, (content_.height - ph) / 2);
  panel.x = cx - pw / 2;
  panel.y = top;
  panel.h = ph;
  // Until here the texts were placed relative to the panel's top, which depends on their heights.
  title.y += top;
  message.y += top;
  for (std::size_t i = 0; i < n; ++i) {
    const double bx = row ? cx - pw / 2 + pad + i * (bw + pad) : cx - pw / 2 + pad;
    const double by = top + bodyH + (row ? 0 : i * (buttonH + 8));
    const int index = static_cast<int>(i) + 1;
    addButton(view, assets_, "alert.button." + std::to_string(index), spec.buttons[i], bx, by, bw,
              buttonH, [this, index] { press(index); });
  }
}

void Alerts::closeView() {
  if (view_) view_->removeSelf();
  view_ = nullptr;
}

void Alerts::press(int index) {
  if (queue_.empty()) return;
  if (index < 1 || index > static_cast<int>(queue_.front().spec.buttons.size())) return;
  // Taken out of the queue before the callback runs, so an alert shown from the callback finds
  // this one gone and appears at once if none is waiting.
  Pending a = std::move(queue_.front());
  queue_.pop_front();
  presentNext();
  if (queue_.empty()) closeView();
  // The completion may show another alert; it queues behind any already waiting.
  if (a.done) a.done(index);
}

// Drops an alert without calling its completion; an id no longer queued is ignored.
void Alerts::cancel(AlertId id) {
  auto it =
      std::find_if(queue_.begin(), queue_.end(), [&](const Pending& a) { return a.id == id; });
  if (it == queue_.end()) return;
  // Has to be read before the erase, which invalidates the iterator.
  const bool onScreen = it == queue_.begin();
  queue_.erase(it);
  if (onScreen) {
    closeView();
    presentNext();
  }
}

void Alerts::keepOnTop() {
  if (view_) view_->toFront();
}

}  // namespace engine
