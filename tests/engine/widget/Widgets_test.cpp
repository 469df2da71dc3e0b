// Buttons, the scroll view and text fields, driven with real touches through the runtime.
#include "engine/widget/Widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

struct WidgetTest : ::testing::Test {
  test::Headless rt;
  std::vector<std::string> events;
  void touch(TouchPhase ph, Point p, int id = 1) { rt->input().touch(ph, id, p); }

  // Adds a 100 by 40 button that logs its presses and releases under its id, which also serves as
  // the label. The picture named does not exist, so these tests do not depend on an image. The
  // parent owns the button.
  Button& button(Group& parent, const std::string& id, double x, double y) {
    auto& b = parent.insert(std::make_unique<Button>(
        *rt,
        ButtonOptions{
            .id = id,
            .defaultFile = "test/no-such-button.png",
            .width = 100,
            .height = 40,
            .label = id,
            .onPress = [this](const ButtonEvent& e) { events.push_back("press:" + e.id); },
            .onRelease = [this](const ButtonEvent& e) { events.push_back("release:" + e.id); }}));
    b.x = x;
    b.y = y;
    return b;
  }
};

TEST_F(WidgetTest, ButtonReleasesOnlyWhenTheFingerIsLiftedOverIt) {
  auto& b = button(rt->stage(), "play", 160, 240);
  touch(TouchPhase::Began, {160, 240});
  EXPECT_TRUE(b.isPressed());
  touch(TouchPhase::Moved, {300, 400});
  EXPECT_FALSE(b.isPressed()) << "shows unpressed while the finger is off it";
  touch(TouchPhase::Ended, {300, 400});
  // Both points lie on the button, so a finger that slides a little between them still releases
  // it.
  touch(TouchPhase::Began, {150, 245});
  touch(TouchPhase::Ended, {170, 235});
  // The first press has no release because the finger was lifted away from the button.
  EXPECT_EQ(events, (std::vector<std::string>{"press:play", "press:play", "release:play"}));
}

TEST_F(WidgetTest, DisabledButtonLetsTouchesThrough) {
  auto& b = button(rt->stage(), "off", 160, 240);
  b.setEnabled(false);
  touch(TouchPhase::Began, {160, 240});
  touch(TouchPhase::Ended, {160, 240});
  EXPECT_TRUE(events.empty());
}

TEST_F(WidgetTest, DragOnAButtonInAScrollViewScrollsAndCancelsThePress) {
  auto& sv = rt->stage().insert(std::make_unique<ScrollView>(
      *rt,
      ScrollViewOptions{.left = 0, .top = 40, .width = 320, .height = 400, .scrollHeight = 1000}));
  button(sv.content(), "row", 160, 100);
  touch(TouchPhase::Began, {160, 140});  // the row is at y 100 in the content, 140 on screen
  touch(TouchPhase::Moved, {160, 120});
  touch(TouchPhase::Moved, {160, 60});
  touch(TouchPhase::Ended, {160, 60});
  EXPECT_EQ(events, (std::vector<std::string>{"press:row"}))
      << "no release after the scroll took over";
  // From 140 to 60 is 80: the whole way from the first touch counts, and nothing is lost at the
  // point where the scroll took over from the button.
  EXPECT_NEAR(sv.scrollY(), 80, 1e-9);
  // Scrolling stops at the ends of the content.
  touch(TouchPhase::Began, {10, 400}, 2);
  touch(TouchPhase::Moved, {10, -2000}, 2);
  touch(TouchPhase::Ended, {10, -2000}, 2);
  // The content is 1000 high in a view of 400, so the scroll position ends at 600 however far the
  // finger goes.
  EXPECT_EQ(sv.scrollY(), 600);
  sv.scrollTo(-50);
  EXPECT_EQ(sv.scrollY(), 0);
}

TEST_F(WidgetTest, ContentScrolledOutOfTheViewHearsNoTouches) {
  auto& sv = rt->stage().insert(std::make_unique<ScrollView>(
      *rt,
      ScrollViewOptions{.left = 0, .top = 200, .width = 320, .height = 200, .scrollHeight = 600}));
  button(sv.content(), "hidden", 160, 20);
  sv.scrollTo(100);  // the button now sits at 120 on screen, above the view's top at 200
  touch(TouchPhase::Began, {160, 120});
  touch(TouchPhase::Ended, {160, 120});
  EXPECT_TRUE(events.empty());
  sv.scrollTo(0);
  touch(TouchPhase::Began, {160, 220});
  touch(TouchPhase::Ended, {160, 220});
  EXPECT_EQ(events, (std::vector<std::string>{"press:hidden", "release:hidden"}));
}

TEST_F(WidgetTest, TextFieldTakesKeyboardInputWhileFocused) {
  std::vector<std::string> seen;
  // The switch has no default, so a compiler can point out a phase that is added later without a
  // name.
  auto phaseName = [](TextFieldPhase p) {
    switch (p) {
      case TextFieldPhase::Began:
        return "began";
      case TextFieldPhase::Editing:
        return "editing";
      case TextFieldPhase::Submitted:
        return "submitted";
      case TextFieldPhase::Ended:
        return "ended";
    }
    return "?";
  };
  auto& f = rt->stage().insert(std::make_unique<TextField>(
      *rt, TextFieldOptions{.x = 160,
                            .y = 100,
                            .placeholder = "Phone",
                            .inputType = InputType::Number,
                            .onEvent = [&](TextField&, const TextFieldEvent& e) {
                              seen.push_back(std::string(phaseName(e.phase)) + ":" + e.text);
                            }}));
  rt->input().typeText("12");  // not focused: ignored
  touch(TouchPhase::Began, {160, 100});
  touch(TouchPhase::Ended, {160, 100});
  EXPECT_TRUE(f.hasFocus());
  // A number field drops the letter and keeps 45. The typed text arrives as one edit, not one for
  // each character.
  rt->input().typeText("4a5");
  rt->input().key("backspace");
  rt->input().key("return");
  EXPECT_EQ(f.text(), "4");
  // Submitting alone does not report an end of editing, so no "ended" entry follows.
  EXPECT_EQ(seen, (std::vector<std::string>{"began:", "editing:45", "editing:4", "submitted:4"}));
}

TEST_F(WidgetTest, FocusMovesBetweenFieldsAndBackspaceDropsWholeCharacters) {
  auto& a =
      rt->stage().insert(std::make_unique<TextField>(*rt, TextFieldOptions{.x = 160, .y = 100}));
  auto& b =
      rt->stage().insert(std::make_unique<TextField>(*rt, TextFieldOptions{.x = 160, .y = 200}));
  a.focus();
  rt->input().typeText("né");
  b.focus();
  EXPECT_FALSE(a.hasFocus());
  rt->input().typeText("مرحبا");
  // Each of these letters takes two bytes in UTF-8, so backspace has to remove both or leave
  // invalid text.
  rt->input().key("backspace");
  EXPECT_EQ(a.text(), "né");
  EXPECT_EQ(b.text(), "مرحب");
  rt->input().setKeyboardFocus(&a);  // focus given by the input, not the field
  EXPECT_TRUE(a.hasFocus());
  EXPECT_FALSE(b.hasFocus());
  rt->input().setKeyboardFocus(&b);
  // Removing the focused field must also clear the input's pointer to it, or the next key would go
  // to an object that is gone.
  b.removeSelf();
  rt->input().typeText("x");  // the focused field is gone: nowhere to go, no crash
  EXPECT_EQ(rt->input().keyboardFocus(), nullptr);
}

// A field with a byte limit keeps what fits and never ends on half a character.
TEST_F(WidgetTest, ALimitedFieldKeepsWholeCharactersThatFit) {
  struct Case {
    std::vector<std::string> typed;
    std::string kept;
  };
  // In the second case ab and cd fill the four bytes, so ef is dropped. The limit applies to the
  // text as a whole, not to each input.
  const Case cases[] = {
      {{"abcdef"}, "abcd"},   {{"ab", "cd", "ef"}, "abcd"},
      {{"abé"}, "abé"},        // 4 bytes: fits exactly
      {{"abcé"}, "abc"},       // the é would need a fifth byte
      {{"a", "مرحبا"}, "aم"},  // 1 + 2 bytes, the next letter would need two more
  };
  for (const auto& c : cases) {
    auto& f = rt->stage().insert(
        std::make_unique<TextField>(*rt, TextFieldOptions{.x = 160, .y = 100, .maxBytes = 4}));
    // Typed text is ignored without focus, so the limit would never be reached.
    f.focus();
    for (const auto& t : c.typed) rt->input().typeText(t);
    EXPECT_EQ(f.text(), c.kept) << c.typed.front();
    f.removeSelf();
  }
}

}  // namespace
