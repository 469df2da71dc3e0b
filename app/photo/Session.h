#pragma once
// The photo feature's session: its pages on the photo server, the screen it draws for, the frame
// chosen, the photo accepted and the last upload. Set when the feature's home scene first loads
// (Feature::loadContext) and kept for the rest of the process.
#include <string>
#include <vector>

#include "engine/util/Lifetime.h"

namespace engine {
class DisplayObject;
}

namespace app::photo {

struct Session {
  double sceneTransitionTime = 250;
  std::string connectionPage, processPage, viewPage;
  int numFreeFrames = 10;
  int frameIdx = 1;  // chosen frame, 1-based; the prize store's first page
  bool canAddTouch = false;
  // The chooser's lock badges ("lock" and the frame number), owned by its view. Badges of a
  // freed chooser stay listed; their watch tells that they are gone.
  struct LockBadge {
    std::string id;
    engine::DisplayObject* badge = nullptr;
    engine::Owner watch;
  };
  std::vector<LockBadge> locks;
  double fullWidth = 0, fullHeight = 0, pixelWidth = 0, pixelHeight = 0;
  std::string hdSuffix;
  std::string appFont;
  int nRuns = 0;
  std::string appVersion;
  std::string photoFileName = "capture.jpg";
  std::string savedFileName = "saved.jpg";
  bool hasPhoto = false;  // a photo was accepted since "Take Picture" was last pressed
  double photoWidth = 0, photoHeight = 0;  // the accepted photo's size on screen
  // The last upload of the final scene, kept for the rest of the process.
  std::string imageUID;      // the photo server's id of the last stored upload
  bool hasUploaded = false;  // false when an attempt starts, true once one was stored
  bool justUploaded = false;
};

}  // namespace app::photo
