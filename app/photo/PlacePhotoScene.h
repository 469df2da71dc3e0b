#pragma once
// Placing the photo under the chosen frame: one finger drags the photo, two or more also pinch
// and turn it about their centre; the frame stays put and lets the photo show through while a
// finger is down. "Finish" renders the framed composite to the saved file and goes on to the
// final scene; the back arrow returns to the frame chooser. Both exits close the touch gate
// and discard the view, so every entry builds the scene anew from the photo and frame index.
#include <memory>

#include "engine/display/Objects.h"
#include "engine/input/PinchTransform.h"
#include "engine/input/TouchTracker.h"
#include "engine/scene/Scene.h"

namespace app {
struct App;
}

namespace app::photo {

class PlacePhotoScene : public engine::DirectorScene {
 public:
  static constexpr double FRAME_TOUCH_ALPHA = 0.6;
  static constexpr double kFrameSize = 320;
  static constexpr double kFrameCentreY = 240;
  // The most screen pixels one of the photo's pixels may be enlarged to by a pinch, each way.
  static constexpr double kMaxPixelZoom = 8;

  explicit PlacePhotoScene(App& app) : app_(app) {}
  void create(engine::Group& view) override;
  void destroy() override;

  // The frame's picture for a 1-based index ("frames_milk/F007@2.png").
  static std::string framePath(int frameIdx, const std::string& hdSuffix);
  // The frame's own background over its whole square, under the photo.
  static std::string backPath(int frameIdx, const std::string& hdSuffix);

 private:
  void onMultitouch(const engine::TouchTrackerEvent& e);
  void finish();
  void back();
  // Closes the gate and discards the view once this scene has been left.
  void leave();

  App& app_;
  std::unique_ptr<engine::TouchTracker> tracker_;
  engine::PinchTransform pinch_;
  engine::Group* trackGroup_ = nullptr;  // the points' group, in the stage outside the view
  engine::Group* photoGroup_ = nullptr;  // the composite that Finish renders
  engine::Group* holder_ = nullptr;      // what the gestures move
  engine::Image* frame_ = nullptr;
};

}  // namespace app::photo
