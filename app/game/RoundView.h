#pragma once
// The round's pictures: the play area, the animal layer (inside-udder background, milk column,
// gauge, picture), the bucket, the teats with their squirts, the finger-marker layer, the
// spilled milk and the score badge with the pause and resume buttons. Built in stacking order
// by the build calls (the coin offer goes between the field and the spill, the pause menu
// between the spill and the badge); the scene's view owns every object, this keeps pointers.
#include <functional>
#include <string>
#include <vector>

#include "app/game/AnimalTemplate.h"
#include "engine/display/Objects.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

// The size of the round's content area and its scales from the 320 x 480 layout.
struct RoundLayout {
  double width = 320, height = 480;
  double sx() const { return width / 320.0; }
  double sy() const { return height / 480.0; }
};

// "Buckets: 0.00", localised.
std::string bucketLine(App& app, double buckets);

class RoundView {
 public:
  // `animal` must outlive the view.
  RoundView(App& app, const AnimalRecord& animal, RoundLayout layout);

  // Play area to finger markers.
  void buildField(engine::Group& view);
  void buildSpill(engine::Group& view);
  void buildBadge(engine::Group& view, std::function<void()> onPause,
                  std::function<void()> onResume);

  const RoundLayout& layout() const { return layout_; }
  engine::Image& playArea() { return *playArea_; }
  engine::Group& markerLayer() { return *markerLayer_; }
  // The teat pictures in teat order.
  std::vector<engine::Image*> teatImages() const;

  // The milk column for an udder level (content units above the milk image's top edge).
  void showUdderLevel(double level);
  void showBuckets(double buckets);
  void showBucketMilk(double y);
  // A squirt from teat n (whose bounds are `bounds`), fading out.
  void squirt(int teat, const engine::Rect& bounds);
  // The spilled milk over everything, then `then` once it has faded again.
  void spill(std::function<void()> then);
  // The badge's pause button, or its resume button while paused.
  void showPaused(bool paused);

 private:
  struct Teat {
    engine::Image* image = nullptr;
    engine::Image* squirt = nullptr;
    double xoff = 0, yoff = 0;  // squirt offsets, already scaled
  };

  void buildAnimal(engine::Group& view);
  void buildBucket(engine::Group& view);
  void buildTeats(engine::Group& view);

  App& app_;
  const AnimalRecord& animal_;
  RoundLayout layout_;

  engine::Image* playArea_ = nullptr;
  engine::Group* animalLayer_ = nullptr;
  engine::Image* insideUdderMilk_ = nullptr;
  engine::Image* bucketMilk_ = nullptr;
  engine::Group* teatLayer_ = nullptr;
  engine::Group* markerLayer_ = nullptr;
  engine::Image* spilledMilk_ = nullptr;
  engine::Text* bucketText_ = nullptr;
  engine::Button* pauseButton_ = nullptr;
  engine::Button* resumeButton_ = nullptr;
  std::vector<Teat> teats_;
};

}  // namespace app
