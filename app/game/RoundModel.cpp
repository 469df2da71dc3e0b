#include "app/game/RoundModel.h"

#include <algorithm>
#include <cmath>

#include "engine/util/Random.h"

namespace app {

RoundModel::RoundModel(const AnimalRecord& animal, double contentHeight)
    : animal_(&animal),
      bucketMilkStartY_(contentHeight + 25),
      bucketMilkTopY_(contentHeight - 20),
      bucketMilkY_(bucketMilkStartY_),
      udderLevel_(animal.milkLvL) {}

bool RoundModel::squirt() {
  if (!running_) return false;
  ++squirts_;
  bucketMilkY_ -= 1;
  if (bucketMilkY_ <= bucketMilkTopY_) bucketMilkY_ = bucketMilkStartY_;
  bucketsMilked_ += 0.1;
  if (!levelStep_) {
    udderLevel_ = animal_->milkLvL;
    // bucketsOfMilk / (1 / 45) with halves rounded up, in whole hundredths so that 1.10, 1.30
    // and 1.50 (exact halves) do not fall short through binary rounding.
    const long long hundredths = std::llround(animal_->bucketsOfMilk * 100);
    udderPortions_ = static_cast<int>((hundredths * 45 + 50) / 100);
    levelStep_ = 30.0 / *udderPortions_ * 20;
  }
  if (udderLevel_ >= animal_->milkLvL && udderLevel_ <= 0) {
    udderLevel_ += *levelStep_;
    return false;
  }
  running_ = false;
  return true;
}

bool RoundModel::pause() {
  if (!running_) return false;
  running_ = false;
  paused_ = true;
  return true;
}

void RoundModel::resume() {
  running_ = true;
  paused_ = false;
}

void RoundModel::stop() {
  running_ = false;
  paused_ = false;
}

double RoundModel::drawCoins(double a, double b, double multiplier, engine::Random& random) {
  // The server may send a minimum above its maximum: the draw then runs between the two.
  const long long x = std::llround(a), y = std::llround(b);
  coins_ = static_cast<double>(random.between(std::min(x, y), std::max(x, y))) * multiplier;
  return coins_;
}

}  // namespace app
