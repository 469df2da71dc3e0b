#pragma once
// The system share sheet: the message's links, and "Copy link", "Open" and "Cancel".
#include <optional>
#include <string>

#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"
#include "engine/native/Native.h"

namespace engine {

class Assets;
class Browser;

class ShareSheet {
 public:
  // "Open" opens the first link in `browser`, which must outlive this object.
  ShareSheet(Group& layer, Assets& assets, const ContentArea& content, Browser& browser);

  // Opens the sheet; one already open ends as "cancelled" first. `done` runs on behalf of
  // `owner` and is dropped once it has gone; a completion without an owner is refused and
  // nothing opens.
  void show(ShareSpec spec, ShareDone done, Owner owner);
  std::optional<ShareSpec> current() const;
  // Ends the open sheet with "copied", "opened" or "cancelled"; false when none is open or the
  // action is none of these.
  bool finish(const std::string& action);

 private:
  void close();
  std::string breakLink(const std::string& link, double size, double width) const;

  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  Browser& browser_;
  Group* view_ = nullptr;
  std::optional<ShareSpec> spec_;
  OwnedCallback<const std::string&> done_;
};

}  // namespace engine
