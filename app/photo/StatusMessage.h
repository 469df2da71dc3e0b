#pragma once
// A short message in a dark box over everything on the stage ("Processing...", "Uploaded").
// Each instance holds at most one message: a new show replaces the old one at once and cancels
// its time-out. The message swallows the touches that begin on it.
#include <optional>
#include <string>

#include "engine/display/Types.h"
#include "engine/util/Lifetime.h"

namespace engine {
class Group;
class Runtime;
}  // namespace engine

namespace app::photo {

struct StatusMessageStyle {
  std::string statusMessageStyle = "rounded";  // anything else: square corners
  double statusMessageRoundedSize = 10;        // corner radius
  double statusMessagePaddingSize = 10;
  double statusMessageMarginSize = 10;
  std::string statusMessageWidthType = "fit";  // "full": the content width less two margins
  engine::Color statusMessageBackgroundColor = {0, 0, 0, 192};
  std::string statusMessageFontType;  // empty: the runtime's default font
  double statusMessageFontSize = 14;
  engine::Color statusMessageFontColor = {255, 255, 255, 255};
};

class StatusMessage {
 public:
  // `name` names the message group for the test driver.
  StatusMessage(engine::Runtime& rt, std::string name, StatusMessageStyle style = {});
  ~StatusMessage();
  StatusMessage(const StatusMessage&) = delete;
  StatusMessage& operator=(const StatusMessage&) = delete;

  StatusMessageStyle& style() { return style_; }
  // Shows `text` in a box centred on the content point (x, y). `dim` adds a half-dark layer
  // over the content area; a time-out of 0 or none keeps the message until the next show or
  // remove, otherwise it fades out over 500 ms once the time has passed.
  void showStatusMessage(const std::string& text, double x, double y, bool dim = false,
                         std::optional<double> timeoutMs = std::nullopt);
  void removeStatusMessage();
  // The message on the stage (maybe faded out), or null.
  engine::Group* statusMessage() const;

  static constexpr double kFadeMs = 500;

 private:
  engine::Runtime& rt_;
  std::string name_;
  StatusMessageStyle style_;
  engine::Group* message_ = nullptr;
  engine::Owner messageWatch_;
};

}  // namespace app::photo
