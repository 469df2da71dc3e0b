#pragma once
// Widgets built from display objects: a button with normal and pressed images, a vertical
// scroll view, and a single-line text input field with keyboard focus.
#include <functional>
#include <memory>
#include <string>

#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"

namespace engine {

class Runtime;

struct ButtonEvent {
  std::string id{};
  TouchEvent touch;  // the raw touch that caused it
};

struct ButtonOptions {
  std::string id{};
  std::string defaultFile{};     // image path (resources)
  std::string overFile{};        // pressed image; empty: the default image darkened
  double width = 0, height = 0;  // 0: the image's own size
  std::string label{};
  std::string font{};
  double fontSize = 18;
  Color labelColor = {255, 255, 255, 255};
  Color labelOverColor = {220, 220, 220, 255};
  double labelYOffset = 0;
  // The box the label keeps within, centred on the label; none given: the button's size less a
  // margin. The label shrinks, then wraps, to stay inside (TextFit).
  TextFit labelFit = {};
  std::function<void(const ButtonEvent&)> onPress = {};
  std::function<void(const ButtonEvent&)> onRelease = {};  // released over the button
  // Every raw phase; return true to consume.
  std::function<bool(const ButtonEvent&)> onEvent = {};
};

// Holds touch focus from press to release; shows the pressed image while the finger is on it.
class Button : public Group {
 public:
  Button(Runtime& rt, ButtonOptions opts);
  ~Button() override;
  const std::string& id() const { return opts_.id; }
  void setLabel(const std::string& text);
  void setEnabled(bool on) { enabled_ = on; }
  bool isPressed() const { return pressed_; }
  // Back to rest without acting: for a button whose finger lifted where it could not be heard
  // (its scene covered by a transition meanwhile).
  void reset();
  const char* kind() const override { return "button"; }
  Text* label() const { return label_; }

 private:
  TextFit labelBox() const;
  bool handle(const TouchEvent& ev);
  void showPressed(bool on);
  Runtime& rt_;
  ButtonOptions opts_;
  Image* normal_ = nullptr;
  Image* over_ = nullptr;
  Text* label_ = nullptr;
  bool pressed_ = false, enabled_ = true;
  int touchId_ = -1;  // the finger holding the button, -1 when none
};

struct ScrollViewOptions {
  double left = 0, top = 0, width = 320, height = 480;
  double scrollHeight = 0;  // height of the scrollable content
  bool hideBackground = true;
  Color backgroundColor = {255, 255, 255, 255};
  bool horizontalScrollDisabled = true;
};

// Children added to content() scroll vertically by dragging; a drag that starts on a button
// and moves beyond a few units becomes a scroll and cancels the button's press.
class ScrollView : public Group {
 public:
  ScrollView(Runtime& rt, ScrollViewOptions opts);
  ~ScrollView() override;
  Group& content() { return *content_; }
  void setScrollHeight(double h) { opts_.scrollHeight = h; }
  void scrollTo(double y);  // content offset, 0 at top, clamped to the scroll height
  double scrollY() const;
  // Takes over a finger that began on a child (a button): the child hears "cancelled" and the
  // rest of the drag scrolls.
  void takeFocus(const TouchEvent& ev);
  // Whether a content point lies in the visible window of the view; touches outside it do not
  // reach the scrolled content (which is clipped there).
  bool viewportContains(Point contentPoint) const;
  const char* kind() const override { return "scrollView"; }
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;  // clips

 private:
  bool handle(const TouchEvent& ev);
  double maxScroll() const;
  Runtime& rt_;
  ScrollViewOptions opts_;
  Group* content_ = nullptr;
  struct Drag;
  std::unique_ptr<Drag> drag_;
};

class TextField;

enum class InputType { Default, Number, Email, Phone };

enum class TextFieldPhase { Began, Editing, Submitted, Ended };

struct TextFieldEvent {
  TextFieldPhase phase = TextFieldPhase::Began;
  std::string text{};
};

struct TextFieldOptions {
  double x = 0, y = 0, width = 200, height = 30;  // centre position, size in content units
  std::string placeholder{};
  std::string font{};
  double fontSize = 16;
  InputType inputType = InputType::Default;  // Number: digits only
  // Longest text in bytes (0: no limit): typing past it keeps what fits, whole characters only,
  // so a form never holds what its receiver would refuse.
  std::size_t maxBytes = 0;
  // False: no box of its own, for a field drawn over a picture; it still takes touches on its
  // whole area.
  bool hasBackground = true;
  std::function<void(TextField&, const TextFieldEvent&)> onEvent = {};
};

class TextField : public Group {
 public:
  TextField(Runtime& rt, TextFieldOptions opts);
  ~TextField() override;
  const std::string& text() const { return text_; }
  void setText(std::string t);
  // Takes keyboard focus (the runtime routes key and text input to the focused field).
  void focus();
  void blur();
  bool hasFocus() const;
  const char* kind() const override { return "textField"; }
  // Keyboard input while focused (called by the runtime).
  void typeText(const std::string& utf8);
  void key(const std::string& name);  // "return", "backspace", "tab"

 private:
  void refresh();
  void emit(TextFieldPhase phase);
  Runtime& rt_;
  TextFieldOptions opts_;
  std::string text_{};
  Text* shown_ = nullptr;
  RectShape* caret_ = nullptr;
  bool focused_ = false;
};

}  // namespace engine
