#pragma once
// Modal alerts on the native layer: one on screen at a time, later ones queued behind it.
#include <cstdint>
#include <deque>
#include <optional>

#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"
#include "engine/native/Native.h"

namespace engine {

class Assets;

class Alerts {
 public:
  // Views are added to `layer`, which must outlive this object.
  Alerts(Group& layer, Assets& assets, const ContentArea& content);

  // Queues an alert (an "OK" button when it has none); returns its id. `done` runs on behalf of
  // `owner` and is dropped once it has gone; a completion without an owner is refused (no id).
  AlertId show(AlertSpec spec, AlertDone done, Owner owner);
  // Drops the alert, on screen or waiting, without its completion.
  void cancel(AlertId id);
  std::optional<AlertSpec> current() const;
  // Closes the alert on screen and runs its completion with the 1-based index; out-of-range
  // indexes are ignored.
  void press(int index);
  // Keeps the alert over the layer's other views; once a frame.
  void keepOnTop();

 private:
  struct Pending {
    AlertId id;
    AlertSpec spec;
    OwnedCallback<int> done;
  };
  void presentNext();
  void closeView();

  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  std::deque<Pending> queue_;  // front is on screen
  Group* view_ = nullptr;
  std::uint32_t nextId_ = 1;
};

}  // namespace engine
