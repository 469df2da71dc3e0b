#include "app/photo/StatusMessage.h"

#include <algorithm>

#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"

namespace app::photo {

StatusMessage::StatusMessage(engine::Runtime& rt, std::string name, StatusMessageStyle style)
    : rt_(rt), name_(std::move(name)), style_(std::move(style)) {}

StatusMessage::~StatusMessage() {
  // The message (and its time-out with it) goes with this object; at shutdown the stage may
  // already be gone, so only a live message is taken away.
  if (auto* m = statusMessage()) m->removeSelf();
}

engine::Group* StatusMessage::statusMessage() const {
  return message_ && engine::alive(messageWatch_) ? message_ : nullptr;
}

void StatusMessage::removeStatusMessage() {
  if (auto* m = statusMessage()) m->removeSelf();
  message_ = nullptr;
  messageWatch_.reset();
}

void StatusMessage::showStatusMessage(const std::string& text, double x, double y, bool dim,
                                      std::optional<double> timeoutMs) {
  removeStatusMessage();
  const auto& content = rt_.content();
  auto& group = rt_.stage().add<engine::Group>();
  group.name = name_;
  group.x = x;
  group.y = y;
  if (dim) {
    auto& shade = group.add<engine::RectShape>(content.width, content.height,
                                               engine::ShapeStyle{.fill = {0, 0, 0, 128}});
    shade.name = name_ + ".dim";
  }
  auto& label = group.add<engine::Text>(rt_.assets(),
                                        engine::TextOptions{.text = text,
                                                            .font = style_.statusMessageFontType,
                                                            .size = style_.statusMessageFontSize,
                                                            .color = style_.statusMessageFontColor,
                                                            .align = engine::TextAlign::Center});
  label.name = name_ + ".text";
  const double pad = style_.statusMessagePaddingSize;
  // A long message wraps within the screen, smaller, and is cut if it must be.
  label.setFit(
      {.width = std::max(20.0, content.width - 2 * style_.statusMessageMarginSize - 2 * pad),
       .height = content.height / 3});
  const double w = style_.statusMessageWidthType == "full"
                       ? content.width - 2 * style_.statusMessageMarginSize
                       : label.width() + 2 * pad;
  const double radius =
      style_.statusMessageStyle == "rounded" ? style_.statusMessageRoundedSize : 0;
  auto& box =
      group.insert(std::make_unique<engine::RectShape>(
                       w, label.height() + 2 * pad,
                       engine::ShapeStyle{.fill = style_.statusMessageBackgroundColor}, radius),
                   0);
  box.name = name_ + ".box";

  // A touch that begins on the message stays with it until lifted.
  group.addTouchListener([this, &group](const engine::TouchEvent& ev) {
    auto& input = rt_.input();
    if (ev.phase == engine::TouchPhase::Began) input.setFocus(ev.id, &group);
    if (ev.phase == engine::TouchPhase::Ended || ev.phase == engine::TouchPhase::Cancelled)
      input.setFocus(ev.id, nullptr);
    return true;
  });

  message_ = &group;
  messageWatch_ = group.owner();
  // The time-out is the message's own: a new show or a remove drops it with the message.
  if (timeoutMs && *timeoutMs != 0)
    group.after(*timeoutMs, [&group](int) { group.tween({.alpha = 0}, {.time = kFadeMs}); });
}

}  // namespace app::photo
