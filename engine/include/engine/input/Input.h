#pragma once
// Touch dispatch: each finger's phases go to the objects under it, front to back, among
// visible (or hit-testable) objects with listeners, until one consumes it. An object given focus
// for a touch id receives that finger's later phases directly.
#include <map>
#include <string>

#include "engine/display/DisplayObject.h"

namespace engine {

class TextField;

class Input {
 public:
  explicit Input(Group& root) : root_(root) {}
  void setMultitouch(bool on) { multitouch_ = on; }
  bool multitouch() const { return multitouch_; }
  // Sends a touch in content units through the tree (or to the focused object).
  void touch(TouchPhase phase, int id, Point pos);
  // Sends that finger's later phases to `obj` until it is lifted; nullptr clears. Ignored for
  // a finger that is not down.
  void setFocus(int touchId, DisplayObject* obj);
  DisplayObject* focus(int touchId) const;
  // The root receiving touches may change (e.g. a modal native layer on top).
  void setRoot(Group& root) { root_ = root; }
  // Fingers currently down.
  std::size_t fingersDown() const { return fingers_.size(); }

  // Keyboard routing to text fields.
  void setKeyboardFocus(TextField* field);
  // The focused field, or null when none (or it was removed).
  TextField* keyboardFocus() const;
  void typeText(const std::string& utf8);
  void key(const std::string& name);

 private:
  std::reference_wrapper<Group> root_;
  bool multitouch_ = false;
  struct Finger {
    Point start;
    Owner focusWatch{};
    DisplayObject* focus = nullptr;
  };
  std::map<int, Finger> fingers_;
  TextField* keyboardFocus_ = nullptr;
  Owner keyboardWatch_;
};

}  // namespace engine
