#pragma once
// The photo feature's first scenes: the home scene (library or camera, and the way back to the
// main menu), the camera scene and the frame chooser. All run under the runtime's director.
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"

namespace engine {
class Button;
class Image;
class Scroller;
class Text;
}  // namespace engine

namespace app {
struct App;
}

namespace app::photo {

// Built on every entry; discarded when the player moves on or leaves the feature.
class HomeScene : public engine::DirectorScene {
 public:
  explicit HomeScene(App& app) : app_(app) {}
  void create(engine::Group& view) override;
  void exit() override;

  void choosePhoto();
  void takePicture();
  void leaveFeature();

 private:
  App& app_;
};

// Built once and kept, with its photo, until the process ends.
class CaptureScene : public engine::DirectorScene {
 public:
  explicit CaptureScene(App& app) : app_(app) {}
  void create(engine::Group& view) override;
  void exit() override;
  void destroy() override;

  void takePhoto();
  void next();
  void back();

 private:
  void layOutControls();
  App& app_;
  engine::Image* background_ = nullptr;
  engine::Image* photo_ = nullptr;
  engine::Image* overlay_ = nullptr;
  engine::Button* take_ = nullptr;
  engine::Button* next_ = nullptr;
  engine::Button* back_ = nullptr;
};

class ChooseFrameScene : public engine::DirectorScene {
 public:
  explicit ChooseFrameScene(App& app) : app_(app) {}
  void create(engine::Group& view) override;
  void exit() override;
  void destroy() override;

  void onFrameSelected(int n);
  void selectFrame(int n);
  void showBuyDialog(int n);
  // Buy and No/close, when the touch on them ends at `pos`; `inside` whether it ended on them.
  void buyFrame(bool inside);
  void closeBuyDialog(bool inside);
  void back();

  engine::Scroller* list() const { return list_; }
  engine::Group* sureGroup() const { return sureGroup_; }
  std::optional<int> pendingFrame() const { return pendingFrame_; }

 private:
  void buildPanel(engine::Group& view);
  App& app_;
  engine::Scroller* list_ = nullptr;
  engine::Group* sureGroup_ = nullptr;
  engine::Text* question_ = nullptr;  // the panel's question
  std::optional<int> pendingFrame_;
};

// Frame n's picture: "frothify/graphics/frames_milk/F" and n in three digits, the suffix, ".png".
std::string frameFile(int n, const std::string& suffix);

}  // namespace app::photo
