/*
 * Flattens the shared run-time record into one JSON object whose keys are spelled independently of
 * the field names, for example amActive under "AM_ACTIVE". The result is a snapshot, so later
 * changes to the record do not reach it.
 */
#include "app/core/AppGlobals.h"

namespace app {

nlohmann::json AppGlobals::toJson() const {
  // Some entries are reduced, not copied: callbacks become booleans because JSON cannot hold a
  // function, and locks becomes a count that still includes badges whose chooser is gone. An unset
  // hour is the number 0, a set one is text such as "07".
  return {
      {"isDebugging", isDebugging},
      {"prevCoins", prevCoins},
      {"isSim", isSim},
      {"adAppKey", adAppKey},
      {"onComplete", static_cast<bool>(onComplete)},
      {"adTimedOut", adTimedOut},
      {"initLoad", initLoad},
      {"getLingwickString", static_cast<bool>(getLingwickString)},
      {"gamefont", gameFont},
      {"gamefontsize", gameFontSize},
      {"audioSettings", audioSettings},
      {"streakInfo", streakInfo},
      {"date", date},
      {"AM_ACTIVE", amActive},
      {"PM_ACTIVE", pmActive},
      {"hour", hour.empty() ? nlohmann::json(0) : nlohmann::json(hour)},
      {"showDoubledScore", showDoubledScore},
      {"doubleBank", doubleBank},
      {"sceneTransitionTime", sceneTransitionTime},
      {"connectionPage", connectionPage},
      {"processPage", processPage},
      {"viewPage", viewPage},
      {"NUM_FREE_FRAMES", numFreeFrames},
      {"frameIdx", frameIdx},
      {"canAddTouch", canAddTouch},
      {"locks", locks.size()},
      {"full_width", fullWidth},
      {"full_height", fullHeight},
      {"pixel_width", pixelWidth},
      {"pixel_height", pixelHeight},
      {"HDSuffix", hdSuffix},
      {"appFont", appFont},
      {"nRuns", nRuns},
      {"appVersion", appVersion},
      {"photoFileName", photoFileName},
      {"savedFileName", savedFileName},
      {"hasPhoto", hasPhoto},
      {"photoWidth", photoWidth},
      {"photoHeight", photoHeight},
      {"imageUID", imageUID},
      {"hasUploaded", hasUploaded},
      {"justUploaded", justUploaded},
  };
}

}  // namespace app
