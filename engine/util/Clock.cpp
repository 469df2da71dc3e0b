/*
 * Gives the wall time from an installed source, else the system clock, else a base moment carried
 * on by frame time. Setting a local time converts it to epoch seconds and rebases there; reading
 * converts back by the same zone rules. The parser checks text strictly and fills a tm that
 * setLocal can take.
 */
#include "engine/util/Clock.h"

#include <cmath>
#include <cstdio>

namespace engine {

std::int64_t Clock::epochSeconds() const {
  if (source_) return source_();
  if (!virtualWall_) return static_cast<std::int64_t>(std::time(nullptr));
  // Frame time carries the wall clock on, so timers and dates agree in virtual runs.
  return wallBaseEpoch_ + static_cast<std::int64_t>(std::floor((nowMs_ - wallBaseMs_) / 1000.0));
}

std::tm Clock::localTime() const {
  const std::time_t t = static_cast<std::time_t>(epochSeconds());
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

void Clock::setLocal(const std::tm& local) {
  std::tm copy = local;
  copy.tm_isdst = -1;  // let the zone rules decide, as the player's phone would
  freezeWallClockAt(static_cast<std::int64_t>(std::mktime(&copy)));
}

void Clock::freezeWallClockAt(std::int64_t epochSeconds) {
  virtualWall_ = true;
  wallBaseEpoch_ = epochSeconds;
  // Elapsed time counts from here: frozen at frame 500 ms, a read at 2499 ms adds floor(1.999) = 1
  // second.
  wallBaseMs_ = nowMs_;
}

std::optional<std::tm> parseLocalTime(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  auto number = [&](size_t pos, size_t len) -> int {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      // No field accepts -1, so the range checks below also reject non-digits.
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2),
            mi = number(14, 2), s = number(17, 2);
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
      s > 59)
    return std::nullopt;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Needs the month check above to keep the index in range; 2024-02-29 passes, 2023-02-29 does
  // not.
  if (d > days[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace engine
