#pragma once
// Time as the game sees it. In a real run the wall clock is the system's local time and frame
// time is measured; in automation both are virtual and move only when the driver advances.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>

namespace engine {

class Clock {
 public:
  // Milliseconds since the runtime started (frame time; what timers and tweens use).
  double nowMs() const { return nowMs_; }
  // Local wall-clock time, broken down. The game reads dates and hours through this only.
  std::tm localTime() const;
  std::int64_t epochSeconds() const;
  // Sets the wall clock to a local time; from then it runs on with frame time.
  void setLocal(const std::tm& local);
  // Fixes the wall clock at a start moment (headless runs) instead of following the system.
  void freezeWallClockAt(std::int64_t epochSeconds);
  // Test hook: every wall-clock read asks `source` for the epoch seconds, so a test can let
  // midnight fall between two reads of one computation. An empty source restores the clock.
  using WallSource = std::function<std::int64_t()>;
  void setWallSource(WallSource source) { source_ = std::move(source); }

  // Called by the frame loop.
  void advance(double ms) { nowMs_ += ms; }

 private:
  double nowMs_ = 0;
  bool virtualWall_ = false;
  std::int64_t wallBaseEpoch_ = 0;  // wall time at frame time wallBaseMs_
  double wallBaseMs_ = 0;
  WallSource source_;
};

// Parses "YYYY-MM-DDTHH:MM:SS" (the driver's clock command); empty when malformed or out of range.
std::optional<std::tm> parseLocalTime(std::string_view text);

}  // namespace engine
