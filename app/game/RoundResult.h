#pragma once
// What a round leaves for the level select: the coins it credited (for the count-up) and
// whether they were doubled by a video.
namespace app {

struct RoundResult {
  double prevCoins = 0;  // coins the last round credited, for the level select's count-up
  bool showDoubledScore = false;
  double doubleBank = 0;  // twice the round's coins while the coin prompt is up
};

}  // namespace app
