#pragma once
// The state of one milking round, free of any display: the udder's level, the buckets milked,
// the bucket milk's height, the running and paused states, and the coins drawn at the end and
// whether they have been paid. The scene turns touches into `squirt` calls and shows what this
// holds; tests drive it directly.
#include <optional>

#include "app/game/AnimalTemplate.h"

namespace engine {
class Random;
}

namespace app {

class RoundModel {
 public:
  // `animal` must outlive the model. `contentHeight` places the bucket milk (content units).
  RoundModel(const AnimalRecord& animal, double contentHeight);

  const AnimalRecord& animal() const { return *animal_; }

  // One full pull: a tenth of a bucket, the bucket milk one unit up (back to the bottom once it
  // reaches the top), the udder one step lower. True when this squirt found the udder dry and
  // ended the round. Does nothing and returns false unless the round is running.
  bool squirt();

  bool running() const { return running_; }
  // The pause menu: false (and nothing changes) unless the round is running.
  bool pause();
  void resume();
  bool paused() const { return paused_; }
  // Leaves the round stopped for good (the way out).
  void stop();

  int squirts() const { return squirts_; }
  double bucketsMilked() const { return bucketsMilked_; }
  // Content units above the milk image's top edge, negative while milk is left; starts at the
  // record's milkLvL and rises by `levelStep` per squirt.
  double udderLevel() const { return udderLevel_; }
  // Both set at the first squirt: bucketsOfMilk x 45 portions, halves rounded up.
  std::optional<int> udderPortions() const { return udderPortions_; }
  std::optional<double> levelStep() const { return levelStep_; }
  // The top edge of the bucket milk picture, content units.
  double bucketMilkY() const { return bucketMilkY_; }

  // The coins of the round, drawn once the udder is dry: a whole number between `a` and `b`
  // (either order) times `multiplier`.
  double drawCoins(double a, double b, double multiplier, engine::Random& random);
  double coins() const { return coins_; }
  // The offer to double by video; it can be taken once and only while nothing has been paid.
  bool canRequestDoubling() const { return !doublingRequested_ && !paidOut_; }
  void setDoublingRequested(bool requested) { doublingRequested_ = requested; }
  bool doublingRequested() const { return doublingRequested_; }
  // Coins are credited once, whichever way the round is left.
  bool paidOut() const { return paidOut_; }
  void markPaidOut() { paidOut_ = true; }

 private:
  const AnimalRecord* animal_;
  double bucketMilkStartY_, bucketMilkTopY_, bucketMilkY_;
  bool running_ = true;
  bool paused_ = false;
  int squirts_ = 0;
  double bucketsMilked_ = 0;
  double udderLevel_;
  std::optional<int> udderPortions_;
  std::optional<double> levelStep_;
  double coins_ = 0;
  bool doublingRequested_ = false;
  bool paidOut_ = false;
};

}  // namespace app
