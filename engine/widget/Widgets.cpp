/*
 * Turns touches and key input into button presses, vertical scrolling and text entry. Each widget
 * builds its child shapes and registers its touch listener in its constructor. Button and
 * ScrollView note the id of the touch they follow, claim its focus, and ignore moves and endings
 * of other touches. A drag that starts on a button can pass to the scroll view around it through
 * takeFocus, which cancels the button first. TextField keeps its text in text_ and updates its
 * display through refresh.
 */
#include "engine/widget/Widgets.h"

#include <algorithm>
#include <cmath>

#include "../backend/RenderContext.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"

namespace engine {

namespace {
// How far a finger may wander on a button inside a scroll view before the drag scrolls.
constexpr double kScrollSlop = 10;
// The least room kept between a button's label and its rim.
constexpr double kLabelMargin = 4;

ScrollView* enclosingScrollView(const DisplayObject& obj) {
  for (Group* p = obj.parent(); p; p = p->parent())
    if (auto* sv = dynamic_cast<ScrollView*>(p)) return sv;
  return nullptr;
}
}  // namespace

// ---- Button ---------------------------------------------------------------------------------

Button::Button(Runtime& rt, ButtonOptions opts) : rt_(rt), opts_(std::move(opts)) {
  // Children are centred on the group's origin, so x/y place the button's centre.
  if (!opts_.defaultFile.empty()) {
    normal_ = &add<Image>(
        rt_.assets(),
        ImageOptions{.path = opts_.defaultFile, .width = opts_.width, .height = opts_.height});
  }
  if (!opts_.overFile.empty()) {
    over_ = &add<Image>(
        rt_.assets(),
        ImageOptions{.path = opts_.overFile, .width = opts_.width, .height = opts_.height});
    over_->isVisible = false;
  }
  if (!normal_ && (opts_.width > 0 || opts_.height > 0)) {
    // A label-only button still needs an area to press.
    auto& area = add<RectShape>(opts_.width, opts_.height, ShapeStyle{.fill = {0, 0, 0, 0}});
    area.isVisible = false;
    area.isHitTestable = true;
  }
  if (!opts_.label.empty()) setLabel(opts_.label);
  addTouchListener([this](const TouchEvent& ev) { return handle(ev); });
}

Button::~Button() = default;

// An active labelFit wins outright. Otherwise the options' size is used, or the default image's
// bounds for both sides when either side is missing.
TextFit Button::labelBox() const {
  if (opts_.labelFit.active()) return opts_.labelFit;
  double w = opts_.width, h = opts_.height;
  if (normal_ && (w <= 0 || h <= 0)) {
    const Rect b = normal_->localBounds();
    w = b.w;
    h = b.h;
  }
  // A margin on each side, so that a label never touches the button's rim.
  const double margin = std::max(kLabelMargin, w * 0.06);
  // The offset counts twice because a centred label moved by 5 loses 5 of its half height. With
  // 200 by 60 and an offset of 5 the margin is max(4, 12) = 12, so the box is 176 wide and 60 - 10
  // - 4 = 46 high.
  return {.width = std::max(0.0, w - 2 * margin),
          .height = std::max(0.0, h - 2 * std::abs(opts_.labelYOffset) - kLabelMargin)};
}

void Button::setLabel(const std::string& text) {
  opts_.label = text;
  if (!label_) {
    label_ = &add<Text>(rt_.assets(), TextOptions{.text = text,
                                                  .font = opts_.font,
                                                  .size = opts_.fontSize,
                                                  .color = opts_.labelColor,
                                                  .align = TextAlign::Center,
                                                  .fit = labelBox()});
    label_->y = opts_.labelYOffset;
  } else {
    label_->setText(text);
  }
}

void Button::showPressed(bool on) {
  pressed_ = on;
  if (over_) {
    over_->isVisible = on;
    if (normal_) normal_->isVisible = !on;
  } else if (normal_) {
    normal_->tint = on ? Color{170, 170, 170, 255} : Color{255, 255, 255, 255};
  }
  if (label_) label_->setColor(on ? opts_.labelOverColor : opts_.labelColor);
}

void Button::reset() {
  // Lets go of the focus only if this button still holds it, so that a touch since passed to
  // another object, such as a scroll view, stays there. No callback runs.
  if (touchId_ >= 0 && rt_.input().focus(touchId_) == this) rt_.input().setFocus(touchId_, nullptr);
  touchId_ = -1;
  showPressed(false);
}

bool Button::handle(const TouchEvent& ev) {
  if (!enabled_) return false;
  const ButtonEvent bev{.id = opts_.id, .touch = ev};
  // A button always takes its touches; onEvent hears every phase besides.
  const bool consumed = true;
  switch (ev.phase) {
    case TouchPhase::Began:
      touchId_ = ev.id;
      rt_.input().setFocus(ev.id, this);
      showPressed(true);
      if (opts_.onEvent) opts_.onEvent(bev);
      if (opts_.onPress) opts_.onPress(bev);
      break;
    case TouchPhase::Moved:
      if (ev.id != touchId_) return false;
      if (opts_.onEvent) opts_.onEvent(bev);
      // Travel is measured from where the finger came down: from y 100 a move to 110 stays with
      // the button, and 111 hands the drag over.
      if (auto* sv = enclosingScrollView(*this);
          sv && std::abs(ev.pos.y - ev.start.y) > kScrollSlop) {
        sv->takeFocus(ev);
        // takeFocus has by now sent the focus holder, normally this button, a Cancelled through
        // this same handler; going on would light the button again.
        return true;
      }
      showPressed(hitTest(ev.pos));
      break;
    case TouchPhase::Ended: {
      if (ev.id != touchId_) return false;
      // A button hidden meanwhile (its scene left on press) does not release.
      const bool over = hitTest(ev.pos) && effectivelyVisible();
      // Cleared before the callbacks run, so they find the button idle. The hit was tested earlier
      // still, so onEvent may hide the button without stopping onRelease.
      touchId_ = -1;
      showPressed(false);
      rt_.input().setFocus(ev.id, nullptr);
      if (opts_.onEvent) opts_.onEvent(bev);
      if (over && opts_.onRelease) opts_.onRelease(bev);
      break;
    }
    case TouchPhase::Cancelled:
      if (ev.id != touchId_) return false;
      touchId_ = -1;
      showPressed(false);
      rt_.input().setFocus(ev.id, nullptr);
      if (opts_.onEvent) opts_.onEvent(bev);
      break;
  }
  return consumed;
}

// ---- ScrollView -----------------------------------------------------------------------------

struct ScrollView::Drag {
  int id = -1;
  double startY = 0, startScroll = 0;
};

ScrollView::ScrollView(Runtime& rt, ScrollViewOptions opts)
    : rt_(rt), opts_(opts), drag_(std::make_unique<Drag>()) {
  x = opts_.left;
  y = opts_.top;
  // The background gives the whole view a surface to drag on, shown or not.
  auto& bg = add<RectShape>(opts_.width, opts_.height, ShapeStyle{.fill = opts_.backgroundColor});
  // The view's origin is its top-left corner, which viewportContains and the clip in render rely
  // on.
  bg.setReferencePoint(RefPoint::TopLeft);
  bg.x = 0;
  bg.y = 0;
  bg.name = "scrollView.background";
  bg.isVisible = !opts_.hideBackground;
  bg.isHitTestable = true;
  content_ = &add<Group>();
  content_->name = "scrollView.content";
  addTouchListener([this](const TouchEvent& ev) { return handle(ev); });
}

ScrollView::~ScrollView() = default;

// Never below zero, which keeps the clamp in scrollTo valid when the content is shorter than the
// view.
double ScrollView::maxScroll() const { return std::max(0.0, opts_.scrollHeight - opts_.height); }

// A growing offset moves the content up, hence the sign: with a scrollHeight of 900 and a height
// of 400, asking for 620 sets y to -500.
void ScrollView::scrollTo(double yOffset) { content_->y = -std::clamp(yOffset, 0.0, maxScroll()); }

double ScrollView::scrollY() const { return -content_->y; }

void ScrollView::takeFocus(const TouchEvent& ev) {
  if (DisplayObject* holder = rt_.input().focus(ev.id); holder && holder != this) {
    TouchEvent cancel = ev;
    cancel.phase = TouchPhase::Cancelled;
    cancel.target = holder;
    // Walks a copy of the list, as a listener may change the list while it runs. The first to
    // return true ends the round.
    for (const auto& l : std::vector<TouchListener>(holder->touchListeners()))
      if (l && l(cancel)) break;
  }
  // Must follow the cancel: a cancelled Button sets this touch's focus to null, which would undo a
  // claim made earlier.
  rt_.input().setFocus(ev.id, this);
  drag_->id = ev.id;
  // Continue from where the finger came down, so the content follows it without a jump.
  drag_->startY = ev.start.y;
  drag_->startScroll = scrollY();
  // Catches up with the travel so far: down at 100, now at 85, a scroll of 40 becomes 40 + 15 =
  // 55.
  handle(TouchEvent{.phase = TouchPhase::Moved, .id = ev.id, .pos = ev.pos, .start = ev.start});
}

bool ScrollView::handle(const TouchEvent& ev) {
  switch (ev.phase) {
    case TouchPhase::Began:
      drag_->id = ev.id;
      drag_->startY = ev.pos.y;
      drag_->startScroll = scrollY();
      rt_.input().setFocus(ev.id, this);
      return true;
    case TouchPhase::Moved:
      if (ev.id != drag_->id) return false;
      // Vertical only: horizontal scrolling is never offered.
      scrollTo(drag_->startScroll + (drag_->startY - ev.pos.y));
      return true;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      if (ev.id != drag_->id) return false;
      // The content rests where the last move left it; the ending event's own position is not
      // applied.
      drag_->id = -1;
      rt_.input().setFocus(ev.id, nullptr);
      return true;
  }
  return false;
}

bool ScrollView::viewportContains(Point p) const {
  const Point local = contentToLocal(p);
  return local.x >= 0 && local.y >= 0 && local.x <= opts_.width && local.y <= opts_.height;
}

void ScrollView::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  // Clips in the view's own space, so the window stays put while the content moves. The pop must
  // match the push, or later drawing would stay clipped.
  rc.pushClip(toContent, Rect{0, 0, opts_.width, opts_.height});
  Group::render(rc, toContent, alpha);
  rc.popClip();
}

// ---- TextField ------------------------------------------------------------------------------

TextField::TextField(Runtime& rt, TextFieldOptions opts) : rt_(rt), opts_(std::move(opts)) {
  x = opts_.x;
  y = opts_.y;
  const ShapeStyle boxStyle = opts_.hasBackground
                                  ? ShapeStyle{.fill = {255, 255, 255, 255},
                                               .stroke = {150, 150, 160, 255},
                                               .strokeWidth = 1}
                                  : ShapeStyle{.fill = {0, 0, 0, 0}, .strokeWidth = 0};
  auto& box = add<RectShape>(opts_.width, opts_.height, boxStyle);
  box.name = "textField.box";
  shown_ = &add<Text>(
      rt_.assets(),
      TextOptions{.text = "", .font = opts_.font, .size = opts_.fontSize, .color = {0, 0, 0, 255}});
  caret_ = &add<RectShape>(1.5, opts_.fontSize, ShapeStyle{.fill = {0, 90, 220, 255}});
  caret_->isVisible = false;
  refresh();  // places the text and the caret
  addTouchListener([this](const TouchEvent& ev) {
    if (ev.phase == TouchPhase::Ended && hitTest(ev.pos)) focus();
    return true;
  });
}

TextField::~TextField() = default;

// Derives all that changes on screen from text_ and focused_, so it must run after either changes.
void TextField::refresh() {
  const bool empty = text_.empty();
  shown_->setText(empty ? opts_.placeholder : text_);
  shown_->setColor(empty ? Color{160, 160, 168, 255} : Color{0, 0, 0, 255});
  shown_->setReferencePoint(RefPoint::CenterLeft);
  shown_->x = -opts_.width / 2 + 6;
  shown_->y = 0;
  caret_->isVisible = focused_;
  // The placeholder's width is left out, so the caret waits at the start. At width 200 that is
  // -93; a text 50 wide puts it at -43.
  caret_->x = -opts_.width / 2 + 7 + (empty ? 0 : shown_->width());
}

// Callers emit last, once text, focus and display agree, because the handler may call back into
// the field.
void TextField::emit(TextFieldPhase phase) {
  if (opts_.onEvent) opts_.onEvent(*this, TextFieldEvent{.phase = phase, .text = text_});
}

// Takes the text as given: inputType and maxBytes are applied to typed text alone, and no event
// goes out.
void TextField::setText(std::string t) {
  text_ = std::move(t);
  refresh();
}

void TextField::focus() {
  if (focused_) return;
  focused_ = true;  // first, so the input's own call back to focus() ends at once
  rt_.input().setKeyboardFocus(this);
  refresh();
  emit(TextFieldPhase::Began);
}

void TextField::blur() {
  if (!focused_) return;
  focused_ = false;
  if (rt_.input().keyboardFocus() == this) rt_.input().setKeyboardFocus(nullptr);
  refresh();
  emit(TextFieldPhase::Ended);
}

bool TextField::hasFocus() const { return focused_; }

void TextField::typeText(const std::string& utf8) {
  std::string add;
  if (opts_.inputType == InputType::Number) {
    for (char ch : utf8)
      if (ch >= '0' && ch <= '9') add += ch;
  } else if (opts_.inputType == InputType::Phone) {
    for (char ch : utf8)
      if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == ' ' || ch == '(' || ch == ')')
        add += ch;
  } else {
    for (char ch : utf8)
      if (ch != '\n' && ch != '\r') add += ch;
  }
  if (opts_.maxBytes > 0 && text_.size() + add.size() > opts_.maxBytes) {
    // Room is 0 when setText already went past the limit. Otherwise it is an index inside add:
    // with a limit of 5, abc held and x plus a two-byte character typed, room is 2, add[2] is a
    // continuation byte, and only x is kept.
    std::size_t room = opts_.maxBytes > text_.size() ? opts_.maxBytes - text_.size() : 0;
    // Never end on half a character: back off over continuation bytes (10xxxxxx).
    while (room > 0 && (static_cast<unsigned char>(add[room]) & 0xC0) == 0x80) --room;
    add.resize(room);
  }
  if (add.empty()) return;
  text_ += add;
  refresh();
  emit(TextFieldPhase::Editing);
}

void TextField::key(const std::string& name) {
  if (name == "backspace") {
    if (text_.empty()) return;
    // Drop one whole UTF-8 character: continuation bytes are 10xxxxxx.
    std::size_t n = text_.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text_[n]) & 0xC0) == 0x80) --n;
    text_.erase(n);
    refresh();
    emit(TextFieldPhase::Editing);
  } else if (name == "return" || name == "enter") {
    emit(TextFieldPhase::Submitted);
  } else if (name == "tab" || name == "escape") {
    blur();
  }
}

}  // namespace engine
