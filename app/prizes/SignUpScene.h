#pragma once
// The registration form, a modal overlay: fills itself from the player's stored details
// ("getuser"), checks the form and sends "register". Built afresh on every showing.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

// What a submit would do with the given field texts: empty when the form may be sent, else
// which alert stops it.
enum class SignUpCheck { Ok, Incomplete, BadBirthday };
struct SignUpForm {
  std::string first, last, email, phone, month, day, year, country;
};
SignUpCheck checkSignUpForm(const SignUpForm& form, int currentYear);

class SignUpScene : public engine::Scene {
 public:
  explicit SignUpScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;

  void submitRegistration();
  void closeForm();
  const std::string& modeLabel() const { return label_; }

 private:
  engine::TextField& addField(engine::Group& view, const std::string& name, double left, double top,
                              double boxWidth, double inputWidth, const std::string& placeholder,
                              engine::InputType type, bool systemFont);
  void onUserLoaded(const std::optional<nlohmann::json>& reply);
  void onRegisterReply(const std::optional<nlohmann::json>& reply);
  void onFieldEvent(engine::TextField& field, const engine::TextFieldEvent& ev);
  void setLabel(const std::string& text);
  void dismissKeyboard();
  SignUpForm form() const;

  App& app_;
  engine::TextField* first_ = nullptr;
  engine::TextField* last_ = nullptr;
  engine::TextField* email_ = nullptr;
  engine::TextField* phone_ = nullptr;
  engine::TextField* month_ = nullptr;
  engine::TextField* day_ = nullptr;
  engine::TextField* year_ = nullptr;
  engine::TextField* country_ = nullptr;
  engine::Button* submit_ = nullptr;
  std::string label_;
  bool updateMode_ = false;
  bool closing_ = false;
};

}  // namespace app
