#include "engine/input/Input.h"

#include <vector>

#include "engine/widget/Widgets.h"

namespace engine {

namespace {

// Touch candidates front to back: the children of a group before the group itself (so a
// listener on a group hears what its children let pass), top child first.
void collect(DisplayObject& obj, Point p, std::vector<DisplayObject*>& out) {
  if (obj.isRemoved() || !obj.acceptsTouches) return;
  const bool shown = obj.isVisible && obj.alpha > 0;
  if (!shown && !obj.isHitTestable) return;
  if (auto* sv = dynamic_cast<ScrollView*>(&obj); sv && !sv->viewportContains(p)) return;
  if (auto* g = dynamic_cast<Group*>(&obj)) {
    for (std::size_t i = g->numChildren(); i-- > 0;) collect(g->child(i), p, out);
  }
  if (!obj.touchListeners().empty() && obj.hitTest(p)) out.push_back(&obj);
}

// Calls the object's listeners in order; true when one consumed the event. The listener list
// is copied because a listener may add listeners or remove its object.
bool deliver(DisplayObject& obj, TouchEvent ev) {
  ev.target = &obj;
  const auto listeners = obj.touchListeners();
  for (const auto& l : listeners)
    if (l && l(ev)) return true;
  return false;
}

bool acceptsTouchesUpTheTree(const DisplayObject& obj) {
  for (const DisplayObject* o = &obj; o; o = o->parent())
    if (!o->acceptsTouches) return false;
  return true;
}

}  // namespace

void Input::touch(TouchPhase phase, int id, Point pos) {
  auto it = fingers_.find(id);
  if (phase == TouchPhase::Began) {
    if (it != fingers_.end()) {
      // A second "began" for a finger already down: treat the old one as lifted.
      fingers_.erase(it);
    }
    // Without multi-touch only the first finger down counts.
    if (!multitouch_ && !fingers_.empty()) return;
    it = fingers_.emplace(id, Finger{.start = pos}).first;
  } else if (it == fingers_.end()) {
    return;  // a finger we never saw come down (or ignored)
  }

  TouchEvent ev{.phase = phase, .id = id, .pos = pos, .start = it->second.start};
  const bool lifted = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;

  DisplayObject* focused = it->second.focus;
  if (focused && !alive(it->second.focusWatch)) focused = nullptr, it->second.focus = nullptr;
  if (focused) {
    // A finger held on something that has since stopped taking touches reaches nothing.
    if (acceptsTouchesUpTheTree(*focused)) deliver(*focused, ev);
  } else {
    std::vector<DisplayObject*> hits;
    collect(root_.get(), pos, hits);
    // Each candidate is checked again before delivery: an earlier listener may remove it.
    std::vector<Owner> watches;
    watches.reserve(hits.size());
    for (auto* h : hits) watches.push_back(h->owner());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (!alive(watches[i]) || hits[i]->isRemoved()) continue;
      if (deliver(*hits[i], ev)) break;
    }
  }
  if (lifted) fingers_.erase(id);
}

void Input::setFocus(int touchId, DisplayObject* obj) {
  auto it = fingers_.find(touchId);
  if (it == fingers_.end()) {
    // Focus is only meaningful while the finger is down; a focus for a lifted finger is dropped.
    return;
  }
  it->second.focus = obj;
  it->second.focusWatch = obj ? obj->owner() : Owner{};
}

DisplayObject* Input::focus(int touchId) const {
  auto it = fingers_.find(touchId);
  if (it == fingers_.end() || !it->second.focus || !alive(it->second.focusWatch)) return nullptr;
  return it->second.focus;
}

void Input::setKeyboardFocus(TextField* field) {
  TextField* old = keyboardFocus();
  if (old == field) return;
  keyboardFocus_ = field;
  keyboardWatch_ = field ? field->owner() : Owner{};
  if (old) old->blur();
  // Focus given here rather than through the field still makes the field show and report it.
  if (field && !field->hasFocus()) field->focus();
}

TextField* Input::keyboardFocus() const {
  if (keyboardFocus_ && alive(keyboardWatch_) && !keyboardFocus_->isRemoved())
    return keyboardFocus_;
  return nullptr;
}

void Input::typeText(const std::string& utf8) {
  if (auto* f = keyboardFocus()) f->typeText(utf8);
}

void Input::key(const std::string& name) {
  if (auto* f = keyboardFocus()) f->key(name);
}

}  // namespace engine
