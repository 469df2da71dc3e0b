#pragma once
// The one random source of the game: seedable so that a run with the same seed and the same
// inputs repeats exactly.
#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  explicit Random(std::uint64_t seed = std::random_device{}()) : gen_(seed) {}
  void seed(std::uint64_t s) { gen_.seed(s); }
  // Uniform whole number in [lo, hi]; the bounds may come in either order.
  long long between(long long lo, long long hi);
  // Uniform real in [0, 1).
  double unit();

 private:
  std::mt19937_64 gen_;
};

}  // namespace engine
