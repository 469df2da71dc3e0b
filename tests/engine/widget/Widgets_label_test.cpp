// Button labels keep inside their buttons: shrunk, then wrapped, whatever the language.
#include <gtest/gtest.h>

#include "engine/core/Runtime.h"
#include "engine/widget/Widgets.h"
#include "support/Runtime.h"

namespace engine {
namespace {

TEST(ButtonLabel, KeepsInsideItsButtonInAnyLanguage) {
  struct Case {
    const char* label;
    double w, h, yOffset;
  };
  // The first label has room to spare and the others need more width than their button offers at
  // the requested size. The last is also shifted by 5, which must not push it over the edge.
  const Case cases[] = {
      {"Max", 120, 40, 0},
      {"\xd8\xa7\xd9\x84\xd8\xad\xd8\xaf \xd8\xa7\xd9\x84\xd8\xa3\xd9\x82\xd8\xb5\xd9\x89", 60, 40,
       0},
      {"Guardar y compartir", 200, 40, 0},
      {"Enviar participaciones", 110, 60, 5},
  };
  test::Headless rt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto& b = rt->stage().add<Button>(*rt, ButtonOptions{.width = c.w,
                                                         .height = c.h,
                                                         .label = c.label,
                                                         .font = "DejaVu Sans",
                                                         .fontSize = 28,
                                                         .labelYOffset = c.yOffset});
    // The button is moved before anything is measured, so the label has to follow its button.
    b.x = 160;
    b.y = 240;
    // Stops the test here if there is no label, since the next line dereferences it.
    ASSERT_NE(b.label(), nullptr);
    // Both rectangles use the same coordinates, so their edges can be compared directly.
    const Rect button = b.contentBounds(), label = b.label()->contentBounds();
    EXPECT_GE(label.x, button.x);
    EXPECT_LE(label.x + label.w, button.x + button.w);
    EXPECT_GE(label.y, button.y);
    EXPECT_LE(label.y + label.h, button.y + button.h);
    b.removeSelf();
  }
}

}  // namespace
}  // namespace engine
