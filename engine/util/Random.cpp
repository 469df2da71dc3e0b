/*
 * Both draws advance one generator, so their order shapes a seeded run.
 */
#include "engine/util/Random.h"

#include <algorithm>

namespace engine {

long long Random::between(long long lo, long long hi) {
  // The distribution requires its lower bound first.
  if (lo > hi) std::swap(lo, hi);
  return std::uniform_int_distribution<long long>(lo, hi)(gen_);
}

double Random::unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen_); }

}  // namespace engine
