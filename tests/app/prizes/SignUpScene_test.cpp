// The registration form: its checks and alerts, the birthday focus moves, and sign-up and
// update against the real server.
#include "app/prizes/SignUpScene.h"

#include "engine/backend/Renderer.h"
#include "engine/input/Input.h"
#include "engine/services/Analytics.h"
#include "protocol/Commands.h"
#include "support/Game.h"

namespace test {
namespace {

using SignUpTest = GameTest;

// The values follow the order of the form's members. The apostrophe, plus sign, ampersand and
// spaces have to survive the trip to the server unchanged. Later tests compare the server's whole
// line, "2/7/1990" included, with literals, so a change here has to be made there too.
app::SignUpForm validForm() {
  return {"Mary Jane", "O'Neil", "mj@example.com", "+1 555-0100",
          "2",         "7",      "1990",           "Trinidad & Tobago"};
}

// Pointers to members let one loop empty each field in turn. A fresh valid form each round means
// that the emptied field alone can cause the refusal. A field added to the form has to be added to
// this list by hand.
TEST(SignUpCheck, EveryEmptyFieldIsIncompleteAndBlanksCountAsFilled) {
  std::string app::SignUpForm::*fields[] = {&app::SignUpForm::first, &app::SignUpForm::last,
                                            &app::SignUpForm::email, &app::SignUpForm::phone,
                                            &app::SignUpForm::month, &app::SignUpForm::day,
                                            &app::SignUpForm::year,  &app::SignUpForm::country};
  for (auto field : fields) {
    auto f = validForm();
    f.*field = "";
    EXPECT_EQ(app::checkSignUpForm(f, 2026), app::SignUpCheck::Incomplete);
  }
  auto blanks = validForm();
  blanks.first = " ";
  blanks.country = "  ";
  EXPECT_EQ(app::checkSignUpForm(blanks, 2026), app::SignUpCheck::Ok);
}

// The accepted ranges are months 1 to 12, days 1 to 31 and years 1905 up to the year passed in,
// here 2026, which keeps the test independent of the clock. A leading zero is fine, but a value
// with anything besides digits, such as "1a", is refused although it starts with a valid month.
TEST(SignUpCheck, BirthdayRanges) {
  struct Case {
    const char *month, *day, *year;
    app::SignUpCheck want;
  };
  const Case cases[] = {
      {"02", "31", "2000", app::SignUpCheck::Ok},  // the day is not checked against the month
      {"12", "1", "1905", app::SignUpCheck::Ok},
      {"1", "01", "2026", app::SignUpCheck::Ok},
      {"13", "01", "2000", app::SignUpCheck::BadBirthday},
      {"00", "10", "2000", app::SignUpCheck::BadBirthday},
      {"01", "32", "2000", app::SignUpCheck::BadBirthday},
      {"01", "0", "2000", app::SignUpCheck::BadBirthday},
      {"01", "01", "1904", app::SignUpCheck::BadBirthday},
      {"01", "01", "2027", app::SignUpCheck::BadBirthday},
      {"1a", "01", "2000", app::SignUpCheck::BadBirthday},
  };
  for (const auto& c : cases) {
    auto f = validForm();
    f.month = c.month;
    f.day = c.day;
    f.year = c.year;
    EXPECT_EQ(app::checkSignUpForm(f, 2026), c.want) << c.month << "/" << c.day << "/" << c.year;
  }
}

// Drives the form as a player would. Fields and scene are looked up by name on every call and
// never kept, so one Form still works after the form on screen was closed and opened again.
class Form {
 public:
  explicit Form(Game& g) : g_(g) {}
  engine::TextField* field(const std::string& name) { return g_.find<engine::TextField>(name); }
  // Goes through the keyboard input, so the length limits and focus moves of the form apply, which
  // setting the text directly would not show. The assertion leaves this method only, not the test
  // that called it.
  void type(const std::string& name, const std::string& text) {
    auto* f = field(name);
    ASSERT_NE(f, nullptr) << name;
    f->focus();
    g_.rt->input().typeText(text);
    g_.advance(20);
  }
  void fill(const app::SignUpForm& v) {
    const std::pair<const char*, const std::string*> all[] = {
        {"first", &v.first}, {"last", &v.last}, {"email", &v.email}, {"phone", &v.phone},
        {"month", &v.month}, {"day", &v.day},   {"year", &v.year},   {"country", &v.country}};
    for (const auto& [name, value] : all) {
      // Cleared first because a full field drops further characters, so old text would block the
      // new. Each type() call focuses its own field, so the form's automatic moves between the
      // birthday fields do not disturb the order. An empty value simply leaves the field blank.
      field(name)->setText("");
      type(name, *value);
    }
  }
  std::string text(const std::string& name) {
    auto* f = field(name);
    // A missing field gives a telling text instead of a null access, so the caller's comparison
    // fails with a readable message.
    return f ? f->text() : "<no field " + name + ">";
  }
  std::string mode() {
    // The cast of a null pointer is null as well, so a scene that does not exist and one of
    // another type both end in "<no form>".
    auto* scene = dynamic_cast<app::SignUpScene*>(g_.rt->scenes().find("SignUpScene"));
    return scene ? scene->modeLabel() : "<no form>";
  }

 private:
  Game& g_;
};

// Works from any screen with a "profile" button. The form is an overlay, so the scene beneath
// stays the current one. A failed expectation does not stop the caller.
Game& openForm(Game& g) {
  EXPECT_TRUE(g.tap("profile"));
  g.advance(500);
  g.settle(800);
  EXPECT_EQ(g.overlay(), "SignUpScene");
  return g;
}

// Sends a form still in sign-up mode filled with validForm(); the alert answering it is up.
void submitValidForm(Game& g, Form& form) {
  // A player who has already signed up would see "Update" here, and the alert would then answer an
  // update rather than a sign-up.
  EXPECT_EQ(form.mode(), "Sign Up!");
  form.fill(validForm());
  ASSERT_TRUE(g.tap("submit"));
  g.settle(1500);
  // A fatal failure returns from this helper only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well before they read the alert.
  ASSERT_TRUE(g.alert());
}

// The form holds no more than the server takes, so a long name is cut while typed rather than
// refused after Submit.
TEST_F(SignUpTest, FieldsHoldNoMoreThanTheServerTakes) {
  auto& g = openForm(launchToMenu());
  Form form(g);
  for (const char* name : {"first", "email", "phone"}) {
    SCOPED_TRACE(name);
    // The limit is read from the protocol's own table, so the test follows when the server's
    // limits change.
    const auto& limit = protocol::kPersonFields[protocol::personFieldIndex(name)];
    form.field(name)->focus();
    // Twenty characters too many, each a digit of one byte, so that the text's size can be
    // compared with a limit in bytes.
    g.rt->input().typeText(std::string(limit.maxBytes + 20, '7'));
    EXPECT_EQ(form.text(name).size(), limit.maxBytes);
  }
}

TEST_F(SignUpTest, BirthdayFieldsKeepTheirLimitAndMoveTheFocusOn) {
  auto& g = openForm(launchToMenu());
  Form form(g);
  // A third digit in a full month field is dropped and the focus moves on.
  form.field("month")->setText("12");
  form.field("month")->focus();
  g.rt->input().typeText("3");
  EXPECT_EQ(form.text("month"), "12");
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("day"));
  // Typed digit by digit, the focus moves as soon as the field is full.
  form.field("month")->setText("");
  form.field("month")->focus();
  g.rt->input().typeText("0");
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("month"));
  g.rt->input().typeText("2");
  EXPECT_EQ(form.text("month"), "02");
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("day"));
  // No focus call from here on: the digits reach the day and later the year only because the focus
  // moved there by itself. A break in that chain shows up as text in the wrong field.
  form.field("day")->setText("");
  g.rt->input().typeText("0");
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("day"));
  g.rt->input().typeText("7");
  EXPECT_EQ(form.text("day"), "07");
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("year"));
  // One character at a time, as a player types; the fourth digit fills the year and sends the
  // focus to the country.
  for (char ch : std::string("1990")) g.rt->input().typeText(std::string(1, ch));
  EXPECT_EQ(form.text("year"), "1990");
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("country"));
  // Return in the country field puts the keyboard away.
  g.rt->input().key("return");
  EXPECT_EQ(g.rt->input().keyboardFocus(), nullptr);
}

TEST_F(SignUpTest, AnEmptyFieldOrABadBirthdayStopsTheSubmitWithItsAlert) {
  auto& g = openForm(launchToMenu());
  Form form(g);
  auto f = validForm();
  f.phone = "";
  form.fill(f);
  ASSERT_TRUE(g.tap("submit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("complete_title"));
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("complete_title_msg"));
  EXPECT_EQ(g.alert()->buttons, std::vector<std::string>{g.app->getLingwickString("ok")});
  // The first alert has to be dismissed before the form can be filled and submitted again.
  g.pressAlert();

  f = validForm();
  f.month = "13";
  form.fill(f);
  ASSERT_TRUE(g.tap("submit"));
  ASSERT_TRUE(g.alert());
  // The birthday alert's title and message are fixed English texts, while its button label comes
  // from the language strings.
  EXPECT_EQ(g.alert()->title, "Error");
  EXPECT_EQ(g.alert()->message, "Please provide a correct birthday");
  EXPECT_EQ(g.alert()->buttons, std::vector<std::string>{g.app->getLingwickString("ok")});
  g.pressAlert();
  g.settle(500);
  EXPECT_EQ(g.overlay(), "SignUpScene");
  // Nothing reached the server.
  if (haveServer()) {
    // A player's line is split by tabs and ends with the registration data; "-" stands for none.
    for (const auto& line : server_->players()) EXPECT_EQ(line.substr(line.rfind('\t') + 1), "-");
  }
}

TEST_F(SignUpTest, SignUpReachesTheServerWithTheExactFieldsAndTheNextOpeningFillsTheForm) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = openForm(launchToMenu());
  Form form(g);
  ASSERT_NO_FATAL_FAILURE(submitValidForm(g, form));
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("success"));
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("success_register_msg"));
  EXPECT_TRUE(g.logged("User signed up"));
  g.pressAlert();
  g.advance(500);
  EXPECT_EQ(g.overlay(), std::nullopt);
  EXPECT_TRUE(g.app->constants.getHasRegistered());

  const auto players = server_->players();
  ASSERT_EQ(players.size(), 1u);
  // The month and day arrive as typed, "2/7" with no zeros added.
  EXPECT_EQ(players[0].substr(players[0].rfind('\t') + 1),
            "Mary Jane O'Neil <mj@example.com> +1 555-0100 2/7/1990 Trinidad & Tobago");

  openForm(g);
  EXPECT_EQ(form.mode(), "Update");
  EXPECT_EQ(form.text("first"), "Mary Jane");
  EXPECT_EQ(form.text("last"), "O'Neil");
  EXPECT_EQ(form.text("email"), "mj@example.com");
  EXPECT_EQ(form.text("phone"), "+1 555-0100");
  EXPECT_EQ(form.text("month"), "2");
  EXPECT_EQ(form.text("day"), "7");
  EXPECT_EQ(form.text("year"), "1990");
  EXPECT_EQ(form.text("country"), "Trinidad & Tobago");

  // An update the server refuses shows its text and keeps the form; an accepted one closes it.
  form.field("first")->setText(std::string(101, 'a'));
  // The overlong name was set directly because typing is cut at the server's limit and could never
  // bring about a refusal.
  ASSERT_TRUE(g.tap("submit"));
  g.settle(1500);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("error"));
  // The server's wording is left open: any text will do except an empty one or the success
  // message.
  EXPECT_FALSE(g.alert()->message.empty());
  EXPECT_NE(g.alert()->message, g.app->getLingwickString("success_update_msg"));
  g.pressAlert();
  g.advance(300);
  EXPECT_EQ(g.overlay(), "SignUpScene");
  form.field("first")->setText("May");
  ASSERT_TRUE(g.tap("submit"));
  g.settle(1500);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("success_update_msg"));
  g.pressAlert();
  g.advance(500);
  EXPECT_EQ(g.overlay(), std::nullopt);
  const auto finalPlayers = server_->players();
  // Still one player, so the update changed the existing record instead of adding a second; only
  // the first name differs from the earlier line.
  ASSERT_EQ(finalPlayers.size(), 1u);
  EXPECT_EQ(finalPlayers[0].substr(finalPlayers[0].rfind('\t') + 1),
            "May O'Neil <mj@example.com> +1 555-0100 2/7/1990 Trinidad & Tobago");
}

TEST_F(SignUpTest, NoServerShowsTheRequestLayersErrorAndKeepsTheForm) {
  auto& offline = openForm(launchToMenuAlone());
  Form form(offline);
  ASSERT_NO_FATAL_FAILURE(submitValidForm(offline, form));
  EXPECT_EQ(offline.alert()->title, offline.app->getLingwickString("error"));
  // With no server the alert shows this raw code as its message, whereas a reply that cannot be
  // read gives the translated general error, as the next test checks.
  EXPECT_EQ(offline.alert()->message, "invalid_server_response");
  offline.pressAlert();
  offline.advance(300);
  EXPECT_EQ(offline.overlay(), "SignUpScene");
  EXPECT_EQ(form.text("first"), "Mary Jane");
}

TEST_F(SignUpTest, AReplyThatIsNotJsonShowsTheGenericErrorAndKeepsTheForm) {
  // A game server that answers every command with a page of text.
  httplib::Server broken;
  broken.Post("/pailpop-api/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>maintenance</html>", "text/html");
  });
  broken.Get("/frothify/conntest.asp", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  // Bound before the thread starts, so the port is already known when the game is launched with
  // it.
  const int port = broken.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { broken.listen_after_bind(); });
  {
    auto& g = openForm(launchToMenuAlone({.serverPort = port}));
    Form form(g);
    ASSERT_NO_FATAL_FAILURE(submitValidForm(g, form));
    EXPECT_EQ(g.alert()->title, g.app->getLingwickString("error"));
    EXPECT_EQ(g.alert()->message, g.app->getLingwickString("error_msg"));
    EXPECT_TRUE(g.logged("User sign-up failed"));
    EXPECT_FALSE(g.logged("User signed up"));
    g.pressAlert();
    g.advance(300);
    EXPECT_EQ(g.overlay(), "SignUpScene");
    // The game is destroyed while the server still runs, so no client is left talking to it when
    // it stops. The game and form references are dead after this, which is why they live in a
    // block of their own.
    games_.clear();
  }
  // Stopping makes the serving thread's listen call return; without it the join would wait for
  // ever.
  broken.stop();
  serving.join();
}

TEST_F(SignUpTest, TheKeyboardGoesAwayOnReturnOrATouchOnThePanelButNotOnReturnInThePhoneField) {
  auto& g = openForm(launchToMenu());
  Form form(g);
  for (const char* name : {"first", "last", "email", "country", "month", "day", "year"}) {
    form.field(name)->focus();
    g.rt->input().key("return");
    EXPECT_EQ(g.rt->input().keyboardFocus(), nullptr) << name;
  }
  form.field("phone")->focus();
  g.rt->input().key("return");
  // The phone field keeping its focus also prepares the next step, which needs an open keyboard
  // for the touch to put away.
  EXPECT_EQ(g.rt->input().keyboardFocus(), form.field("phone"));
  // An empty spot of the panel, between the legal notice and the links.
  auto* panel = g.find("signUpPanel");
  ASSERT_NE(panel, nullptr);
  const auto b = panel->contentBounds();
  g.tapAt({b.x + b.w / 2, b.y + b.h - 70});
  EXPECT_EQ(g.rt->input().keyboardFocus(), nullptr);
}

// Brightness of a device pixel of the last frame (the test screen is 320x480: one pixel a unit).
int brightness(Game& g, int x, int y) {
  const auto c = g.rt->renderer().readFrame().at(x, y);
  return c.r + c.g + c.b;
}

TEST_F(SignUpTest, TheShadeDarkensEveryCornerOfTheScreenAroundThePanel) {
  auto& g = launchToMenu();
  g.advance(100);
  // Corners outside the panel's 10-unit margin, clear of the close button at the top right.
  const std::pair<int, int> corners[] = {{4, 4}, {4, 475}, {315, 475}, {160, 475}, {4, 240}};
  // Measured before the form opens, since afterwards the unshaded picture can no longer be seen.
  std::vector<int> before;
  for (auto [x, y] : corners) before.push_back(brightness(g, x, y));
  openForm(g);
  for (std::size_t i = 0; i < std::size(corners); ++i) {
    const auto [x, y] = corners[i];
    const int after = brightness(g, x, y);
    // The shade halves what is beneath: a sum of 600 over the three channels should become about
    // 300. The tolerance of 12 is four steps a channel.
    EXPECT_NEAR(after, before[i] / 2.0, 12) << "at " << x << "," << y;
  }
}

TEST_F(SignUpTest, FieldsShowTheirBoxPictureWithNoBoxOfTheirOwn) {
  auto& g = openForm(launchToMenu());
  const auto frame = g.rt->renderer().readFrame();
  // The field's own box used a grey outline; the picture beneath has a warm brown one.
  auto grey = [](engine::Color c) {
    // Near (150, 150, 160) on every channel and no redder than blue. The last condition keeps
    // brown out: (155, 150, 145) is close enough on each channel, but its blue is below its red.
    return std::abs(c.r - 150) < 30 && std::abs(c.g - 150) < 30 && std::abs(c.b - 160) < 30 &&
           c.b >= c.r;
  };
  for (const char* name : {"first", "phone", "month", "year", "country"}) {
    auto* field = g.find<engine::TextField>(name);
    ASSERT_NE(field, nullptr) << name;
    const auto b = field->contentBounds();
    int greyPixels = 0;
    // The rows and columns where the outline of a box of the field's size would run.
    for (int dy = -1; dy <= 1; ++dy)
      for (int x = static_cast<int>(b.x) + 4; x < static_cast<int>(b.x + b.w) - 4; ++x) {
        // Covers the top edge and one row either side. With a top at 100 and a height of 20 this
        // checks rows 99 to 101, and the next line rows 118 to 120. Starting and ending four units
        // in avoids the corners.
        greyPixels += grey(frame.at(x, static_cast<int>(b.y) + dy));
        greyPixels += grey(frame.at(x, static_cast<int>(b.y + b.h) - 1 + dy));
      }
    EXPECT_EQ(greyPixels, 0) << name;
  }
  // The box picture is what shows under the first field: light inside.
  auto* first = g.find<engine::TextField>("first");
  const auto fb = first->contentBounds();
  const auto inside =
      frame.at(static_cast<int>(fb.x + fb.w - 12), static_cast<int>(fb.y + fb.h / 2));
  // The three channels add up to 765 at most, so more than 700 means nearly white.
  EXPECT_GT(inside.r + inside.g + inside.b, 700);
}

TEST_F(SignUpTest, PrivacyAndTermsOpenTheSitePagesInTheBrowser) {
  auto& g = openForm(launchToMenu());
  ASSERT_TRUE(g.tap("privacy"));
  // This tap works only if opening the first page left the form in place.
  ASSERT_TRUE(g.tap("terms"));
  EXPECT_TRUE(g.logged("Clicked privacy policy button"));
  EXPECT_TRUE(g.logged("Clicked terms button"));
  const auto& urls = g.rt->native().openedUrls();
  ASSERT_EQ(urls.size(), 2u);
  const std::string site = g.app->setting("SITE_URL");
  // The addresses are listed in the order of the taps, and the site setting has to end in a slash
  // because the path is appended as it is.
  EXPECT_EQ(urls[0], site + "page/127/privacy-policy/");
  EXPECT_EQ(urls[1], site + "page/143/terms_of_use/");
}

TEST_F(SignUpTest, TheLevelSelectProfileButtonOpensTheFormToo) {
  auto& g = launchToMenu();
  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  openForm(g);
  ASSERT_TRUE(g.tap("close"));
  g.advance(500);
  EXPECT_EQ(g.overlay(), std::nullopt);
  // Closing the form returns to the level select it was opened from, not to the main menu.
  EXPECT_EQ(g.scene(), "LevelSelectScene");
}

}  // namespace
}  // namespace test
