/*
 * Builds a registration form as an overlay and sends it to the game server. create lays out the
 * fields and then asks for the stored user; onUserLoaded fills the fields when details come back
 * and turns on updateMode_. submitRegistration gathers the texts with form, lets checkSignUpForm
 * judge them and sends them, and onRegisterReply shows the result and closes the form on success.
 * While the player types, onFieldEvent limits the date parts and moves the focus.
 */
#include "app/prizes/SignUpScene.h"

#include <algorithm>
#include <cctype>

#include "app/core/App.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/util/Clock.h"
#include "protocol/Commands.h"

namespace app {
namespace {

constexpr double kFieldHeight = 35;
constexpr const char* kLegal =
    "Players must be 13 or older and US residents to win prizes. Registering with Quorvane "
    "Development LLC makes you eligible for prize drawings with the coins you earn in Pailpop. "
    "By registering you agree that you are at least 13 and, if under 18, that a legal guardian "
    "has reviewed and agreed to the terms and allows your use of the services. Read the full "
    "Terms of Use below.";

// A whole number written in digits, blanks around it allowed.
std::optional<long> wholeNumber(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  // Nine digits at most, so the value stays at or below 999999999 and fits a 32-bit long. " 07 "
  // gives 7, while a sign, an inner blank or a text of blanks gives nothing.
  if (b == e || e - b > 9) return std::nullopt;
  long v = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

std::string replyText(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object() || !reply.contains(key)) return "";
  const auto& v = reply[key];
  if (v.is_string()) return v.get<std::string>();
  // A null counts as missing; without this line dump would put the word "null" into the form.
  if (v.is_null()) return "";
  return v.dump();
}

}  // namespace

// Empty fields are looked for first, so a form with both an empty field and a bad date is
// Incomplete. A date part of blanks only is not empty, but wholeNumber refuses it and the result
// is BadBirthday. The year is passed in, so the check depends on nothing but its arguments.
SignUpCheck checkSignUpForm(const SignUpForm& f, int currentYear) {
  for (const auto* s :
       {&f.first, &f.last, &f.email, &f.country, &f.day, &f.month, &f.year, &f.phone})
    if (s->empty()) return SignUpCheck::Incomplete;
  const auto month = wholeNumber(f.month), day = wholeNumber(f.day), year = wholeNumber(f.year);
  if (!month || *month < 1 || *month > 12) return SignUpCheck::BadBirthday;
  if (!day || *day < 1 || *day > 31) return SignUpCheck::BadBirthday;
  // A two-digit year such as 98 falls below 1905 and is refused.
  if (!year || *year < 1905 || *year > currentYear) return SignUpCheck::BadBirthday;
  return SignUpCheck::Ok;
}

void SignUpScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const auto& font = app_.launch.gameFont;

  auto& shade = view.add<engine::RectShape>(w, h, engine::ShapeStyle{.fill = {0, 0, 0, 255}});
  shade.name = "signUpShade";
  shade.setReferencePoint(engine::RefPoint::TopLeft);
  shade.x = 0;
  shade.y = 0;
  shade.alpha = 0.5;
  shade.addTouchListener([](const engine::TouchEvent&) { return true; });
  const double panelW = w - 20;
  auto& panel =
      view.add<engine::RectShape>(panelW, h - 20, engine::ShapeStyle{.fill = {240, 240, 240, 255}});
  panel.name = "signUpPanel";
  panel.x = w / 2;
  panel.y = h / 2;
  panel.addTouchListener([this](const engine::TouchEvent& ev) {
    if (ev.phase == engine::TouchPhase::Ended || ev.phase == engine::TouchPhase::Cancelled)
      dismissKeyboard();
    return true;
  });

  auto& close = addImageButton(app_, view,
                               {.id = "close",
                                .file = "graphics/cancelButton.png",
                                .pressedFile = "graphics/cancelButtonPressed.png",
                                .width = 40,
                                .height = 40,
                                .x = w - 10 + 8,
                                .y = 10 - 8,
                                .onRelease = [this](const engine::ButtonEvent&) { closeForm(); },
                                .ref = engine::RefPoint::TopRight});

  // The close button hangs from its top right corner, 8 past the panel's edge. At a width of 320
  // its x is 318, its left edge 278, and the header ends 20 before that, at 258.
  const double headerLeft = 10, headerRight = close.x - 40 - 20;
  auto& header = addText(app_, view, tr(app_, "signup_msg"), font, 17, {0, 0, 0, 255},
                         headerRight - headerLeft, engine::TextAlign::Center);
  header.name = "signupHeader";
  // Two lines at full size (as the English header takes on a phone), shrinking only for a
  // language that needs more.
  const double twoLines = linesHeight(app_, font, 17, 2);
  header.setFit({.width = headerRight - headerLeft, .height = std::max(44.0, twoLines)});
  header.setReferencePoint(engine::RefPoint::TopLeft);
  header.x = headerLeft;
  header.y = 10;

  const double fieldLeft = 20, fieldW = panelW - 20;
  double top = header.y + header.height() + 10;
  // Children from this index up to formEnd are moved together on a taller screen, so whatever is
  // added in between has to belong to the form.
  const std::size_t formFirst = view.numChildren();
  const auto text = engine::InputType::Default;
  first_ =
      &addField(view, "first", fieldLeft, top, fieldW, fieldW, tr(app_, "First name"), text, false);
  top += kFieldHeight + 5;
  last_ =
      &addField(view, "last", fieldLeft, top, fieldW, fieldW, tr(app_, "Last name"), text, false);
  top += kFieldHeight + 5;
  email_ = &addField(view, "email", fieldLeft, top, fieldW, fieldW, tr(app_, "Email"),
                     engine::InputType::Email, false);
  top += kFieldHeight + 5;
  phone_ = &addField(view, "phone", fieldLeft, top, fieldW, fieldW, tr(app_, "phone"), text, false);
  top += kFieldHeight + 5;

  // The birthday row: MM / DD / YYYY, then the country box.
  const auto digits = engine::InputType::Number;
  // At a width of 320 the month box spans 20 to 65, the day 85 to 125 and the year 145 to 205,
  // with the slashes at 75 and 135, midway in the gaps of 20.
  double x = fieldLeft;
  auto slash = [&](double left) {
    auto& s = addText(app_, view, "/", "", 20, {0, 0, 0, 255});
    s.x = left + 10;
    s.y = top + kFieldHeight / 2;
  };
  month_ = &addField(view, "month", x, top, 45, 45, trOr(app_, "MM", "MM"), digits, true);
  x += 45;
  slash(x);
  x += 20;
  day_ = &addField(view, "day", x, top, 40, 40, trOr(app_, "DD", "DD"), digits, true);
  x += 40;
  slash(x);
  x += 20;
  year_ = &addField(view, "year", x, top, 60, 60, trOr(app_, "YYYY", "YYYY"), digits, true);
  x += 60 + 5;
  // At a width of 320 this box starts at 210 and is 137.5 - 50 = 87.5 wide. It ends at 297.5, just
  // inside the right edge of the fields above, which is 300.
  country_ = &addField(view, "country", x, top, (fieldW - 5) / 2 - 50, (fieldW - 5) / 2 - 45,
                       tr(app_, "country"), text, true);
  top += kFieldHeight;

  submit_ = &addButton(app_, view,
                       {.id = "submit",
                        .defaultFile = "graphics/signUpButtonBG.png",
                        .overFile = "graphics/signUpButtonBGPressed.png",
                        .width = 150,
                        .height = 38,
                        .label = trOr(app_, "Sign up!", "Sign up!"),
                        .font = font,
                        .fontSize = 22,
                        .labelColor = {0, 0, 0, 255},
                        .labelOverColor = {60, 60, 60, 255},
                        .onRelease = [this](const engine::ButtonEvent&) { submitRegistration(); }});
  submit_->setReferencePoint(engine::RefPoint::TopCenter);
  submit_->x = w / 2;
  submit_->y = top + 10;
  label_ = "Sign up!";

  auto& legal = addText(app_, view, trOr(app_, "legal_notice", kLegal), font, 10, {0, 0, 0, 255},
                        w - 30, engine::TextAlign::Center);
  legal.name = "legalNotice";
  legal.setReferencePoint(engine::RefPoint::TopCenter);
  legal.x = w / 2;
  legal.y = submit_->y + 38 / 2.0 + 30;
  // Above the links at the bottom (one line of their size), in whatever length the language
  // takes.
  const double linksTop = h - 30 - linesHeight(app_, font, 24);
  legal.setFit({.width = w - 30, .height = std::max(20.0, linksTop - legal.y), .minSize = 8});
  // Taken before the links are added, so they stay at the bottom when the form moves.
  const std::size_t formEnd = view.numChildren();

  auto link = [&](const std::string& key, bool left, std::string action, std::string page) {
    // Kept to its half of the row; one line needs no bound on its height.
    auto& t = addFitText(app_, view, tr(app_, key), font, 24, {0, 0, 0, 255}, w / 2 - 35, 0);
    t.name = key + "Link";
    t.setReferencePoint(left ? engine::RefPoint::BottomLeft : engine::RefPoint::BottomRight);
    t.x = left ? 25 : w - 25;
    t.y = h - 30;
    // Measured after the text has its reference point and position, since the touch area is laid
    // over these bounds. The handler copies action and page because the lambda's parameters are
    // gone when the press comes.
    const auto b = t.contentBounds();
    addTouchArea(app_, view, key, b.w, b.h, b.x + b.w / 2, b.y + b.h / 2,
                 [this, action, page](const engine::ButtonEvent&) {
                   logAction(app_, action);
                   app_.rt.native().openUrl(siteUrl(app_) + page);
                 });
  };
  link("privacy", true, "Clicked privacy policy button", "page/127/privacy-policy/");
  link("terms", false, "Clicked terms button", "page/143/terms_of_use/");

  // A taller screen would leave the whole gap above the links: the form from the first field
  // to the legal notice goes to the middle of the room between the header and the links.
  if (h > 480) {
    // With linksTop at 500 and a notice ending at 440 the room is 60, so each child of the form
    // moves down by 30 and the spacing between them stays the same.
    const double room = linksTop - (legal.y + legal.height());
    if (room > 0)
      for (std::size_t i = formFirst; i < formEnd; ++i) view.child(i).y += room / 2;
  }

  // Asked last, because the answer fills the fields and changes the button, which must exist by
  // then. Until it comes the form works as a sign-up.
  app_.api.getUser(
      {}, [this](const std::optional<nlohmann::json>& reply) { onUserLoaded(reply); }, owner());
}

namespace {
// What the server takes for each field, so the form never holds what it would refuse. The date's
// three parts keep their own limits (onFieldEvent), which also move the focus on.
std::size_t maxBytesOf(const std::string& name) {
  const std::size_t i = protocol::personFieldIndex(name);
  // A name the table lacks gives an index outside it, which the test turns into 0 rather than a
  // read past the end.
  return i < protocol::kPersonFieldCount ? protocol::kPersonFields[i].maxBytes : 0;
}
}  // namespace

// left and top are the corner of the box picture, while the text field is placed by its centre,
// hence the added halves. The field is made 6 narrower and 4 lower than the size given. Each field
// reports to onFieldEvent, which tells them apart by address.
engine::TextField& SignUpScene::addField(engine::Group& view, const std::string& name, double left,
                                         double top, double boxWidth, double inputWidth,
                                         const std::string& placeholder, engine::InputType type,
                                         bool systemFont) {
  addImage(app_, view, "graphics/textFieldBoxBG.png", boxWidth, kFieldHeight, left, top,
           engine::RefPoint::TopLeft);
  auto& field = view.add<engine::TextField>(
      app_.rt, engine::TextFieldOptions{
                   .x = left + inputWidth / 2,
                   .y = top + kFieldHeight / 2,
                   .width = inputWidth - 6,
                   .height = kFieldHeight - 4,
                   .placeholder = placeholder,
                   .font = systemFont ? "" : app_.launch.gameFont,
                   .fontSize = 16,
                   .inputType = type,
                   .maxBytes = maxBytesOf(name),
                   .hasBackground = false,
                   .onEvent = [this](engine::TextField& f, const engine::TextFieldEvent& ev) {
                     onFieldEvent(f, ev);
                   }});
  field.name = name;
  return field;
}

void SignUpScene::onFieldEvent(engine::TextField& field, const engine::TextFieldEvent& ev) {
  if (ev.phase == engine::TextFieldPhase::Editing) {
    std::size_t limit = 0;
    engine::TextField* next = nullptr;
    if (&field == month_)
      limit = 2, next = day_;
    else if (&field == day_)
      limit = 2, next = year_;
    else if (&field == year_)
      limit = 4, next = country_;
    if (!limit) return;
    std::string text = field.text();
    // Sizes count bytes. A pasted "123" in the month is cut to "12", and since that is exactly the
    // limit the focus goes on to the day; "1" alone stays where it is.
    if (text.size() > limit) {
      text.resize(limit);
      field.setText(text);
    }
    if (text.size() == limit) next->focus();
    return;
  }
  if (ev.phase == engine::TextFieldPhase::Submitted && &field != phone_) dismissKeyboard();
}

void SignUpScene::dismissKeyboard() { app_.rt.input().setKeyboardFocus(nullptr); }

void SignUpScene::setLabel(const std::string& text) {
  label_ = text;
  submit_->setLabel(trOr(app_, text, text));
}

// The values fill the struct by position and are all strings, so a swapped pair would compile and
// only show up as wrong data.
SignUpForm SignUpScene::form() const {
  return {first_->text(), last_->text(), email_->text(), phone_->text(),
          month_->text(), day_->text(),  year_->text(),  country_->text()};
}

void SignUpScene::onUserLoaded(const std::optional<nlohmann::json>& reply) {
  // Only a reply that carries stored details makes this an update; a failure record or the
  // reply for a player who never registered leaves the form in sign-up mode.
  bool hasDetails = false;
  // One of these keys is enough to count as stored details. fill then sets the fields whose keys
  // are missing to empty text, replacing what was typed before the answer came.
  if (reply && reply->is_object())
    for (const char* key : {"fname", "lname", "pemail", "phone", "birth", "country"})
      hasDetails = hasDetails || reply->contains(key);
  if (!hasDetails) {
    setLabel("Sign Up!");
    return;
  }
  auto fill = [&](engine::TextField* f, const char* key) {
    f->setText(Utils::urldecode(replyText(*reply, key)));
  };
  fill(first_, "fname");
  fill(last_, "lname");
  fill(email_, "pemail");
  fill(phone_, "phone");
  fill(country_, "country");
  const std::string birth = Utils::urldecode(replyText(*reply, "birth"));
  std::string parts[3];
  int part = 0;
  for (char ch : birth) {
    if (ch == '/') {
      // "04/12/1998" gives "04", "12" and "1998". A third slash ends the loop before part could
      // index past the array.
      if (++part == 3) break;
      continue;
    }
    parts[part] += ch;
  }
  month_->setText(month_->text() + parts[0]);
  day_->setText(day_->text() + parts[1]);
  year_->setText(year_->text() + parts[2]);
  // Affects the success message only; registering and updating send the same request.
  updateMode_ = true;
  setLabel("Update");
}

void SignUpScene::submitRegistration() {
  dismissKeyboard();
  const auto f = form();
  const int year = app_.rt.clock().localTime().tm_year + 1900;
  switch (checkSignUpForm(f, year)) {
    case SignUpCheck::Incomplete:
      alertKeys(app_, "complete_title", "complete_title_msg");
      return;
    case SignUpCheck::BadBirthday:
      app_.rt.native().showAlert({.title = trOr(app_, "Error", "Error"),
                                  .message = trOr(app_, "Please provide a correct birthday",
                                                  "Please provide a correct birthday"),
                                  .buttons = {tr(app_, "ok")}});
      return;
    case SignUpCheck::Ok:
      break;
  }
  // The birthday is joined with slashes as month, day and year, the form that onUserLoaded splits
  // again.
  app_.api.registerUser(
      {{"first", f.first},
       {"last", f.last},
       {"email", f.email},
       {"phone", f.phone},
       {"birth", f.month + "/" + f.day + "/" + f.year},
       {"country", f.country}},
      [this](const std::optional<nlohmann::json>& reply) { onRegisterReply(reply); }, owner());
}

void SignUpScene::onRegisterReply(const std::optional<nlohmann::json>& reply) {
  auto& native = app_.rt.native();
  if (!reply) {
    logAction(app_, "User sign-up failed");
    alertKeys(app_, "error", "error_msg");
    return;
  }
  const std::string error = replyText(*reply, "error");
  // replyText also turns false or 5 into text, so the type is checked too. Only a non-empty string
  // counts as an error, and a reply with "error": false is a success.
  if (reply->is_object() && reply->contains("error") && (*reply)["error"].is_string() &&
      !error.empty()) {
    logAction(app_, "User sign-up failed");
    native.showAlert({.title = tr(app_, "error"), .message = error, .buttons = {tr(app_, "ok")}});
    return;
  }
  logAction(app_, "User signed up");
  // The form stays open behind the alert and closes once the player answers it, whichever index
  // comes back.
  alertKeys(
      app_, "success", updateMode_ ? "success_update_msg" : "success_register_msg",
      [this](int) { closeForm(); }, owner());
}

void SignUpScene::closeForm() {
  // Both the close button and the success alert lead here, and the overlay must be hidden only
  // once.
  if (closing_) return;
  closing_ = true;
  dismissKeyboard();
  app_.rt.scenes().hideOverlay(false, engine::TransitionEffect::Fade, 200);
}

}  // namespace app
