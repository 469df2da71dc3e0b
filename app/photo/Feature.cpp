#include "app/photo/Feature.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/core/App.h"
#include "app/core/Documents.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/native/Native.h"
#include "engine/storage/Storage.h"

namespace app::photo {
namespace {

// The count of earlier processes: 0 unless a whole number of at least 1 is stored. A count at
// the top of the range stays there rather than wrapping round.
int storedRuns(const nlohmann::json& runs) {
  constexpr std::int64_t kMax = std::numeric_limits<int>::max() - 1;
  if (runs.is_number_unsigned())
    return static_cast<int>(std::min<std::uint64_t>(runs.get<std::uint64_t>(), kMax));
  if (!runs.is_number_integer() || runs.get<std::int64_t>() < 1) return 0;
  return static_cast<int>(std::min(runs.get<std::int64_t>(), kMax));
}

}  // namespace

Feature::Feature(App& a)
    : app(a), status(a.rt, "frothify.status"), toast(a.rt, "frothify.toastScene") {}

Feature& feature(App& app) {
  if (!app.photo) app.photo = std::make_shared<Feature>(app);
  return *app.photo;
}

void Feature::loadContext() {
  if (contextLoaded_) return;
  contextLoaded_ = true;
  auto& rt = app.rt;
  auto& g = app.photoSession;
  rt.native().setStatusBarHidden(true);
  // The placement scene's pinch and turn need every finger.
  rt.input().setMultitouch(true);

  const std::string base = app.setting("PHOTO_BASE_URL");
  g.sceneTransitionTime = 250;
  g.connectionPage = base + "frothify/conntest.asp";
  g.processPage = base + "frothify/process.php";
  g.viewPage = base + "frothified/";
  g.numFreeFrames = 10;
  g.frameIdx = 1;
  g.canAddTouch = false;
  g.locks.clear();
  const auto& c = rt.content();
  // The whole content area is always on screen, so the visible stage is the content plus the
  // letterbox margins; content scale is the inverse of the pixel scale.
  g.fullWidth = std::ceil(c.width - 2 * c.screenOriginX);
  g.fullHeight = std::ceil(c.height - 2 * c.screenOriginY);
  g.pixelWidth = std::ceil(g.fullWidth * c.pixelScale);
  g.pixelHeight = std::ceil(g.fullHeight * c.pixelScale);
  g.hdSuffix = g.pixelWidth > 320 ? "@2" : "";
  g.appFont = kBoldSystemFont;
  for (const auto& name : rt.device().fontNames)
    if (name == kAppFontWanted) g.appFont = kAppFontWanted;
  toast.style().statusMessageFontType = g.appFont;

  // Checked against its field types: a count stored as text, say, is reported and counts afresh.
  auto& box = rt.storage().box(kSettingsBox, documents::photoSettingsBox());
  const int previous = storedRuns(box.get("nRuns"));
  box.set("nRuns", previous + 1);
  box.set("appVersion", kAppVersion);
  box.save();
  g.nRuns = previous + 1;
  g.appVersion = kAppVersion;

  g.photoFileName = "capture.jpg";
  g.savedFileName = "saved.jpg";
}

}  // namespace app::photo
