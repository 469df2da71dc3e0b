#pragma once
// The spinning activity indicator, drawn over every other native view while on.
#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"

namespace engine {

class Clock;

class ActivityIndicator {
 public:
  ActivityIndicator(Group& layer, const ContentArea& content, const Clock& clock);

  void set(bool on);
  bool on() const { return view_ != nullptr; }
  // Spins the bar and keeps the indicator on top; once a frame.
  void update();

 private:
  Group& layer_;
  ContentArea content_;
  const Clock& clock_;
  Group* view_ = nullptr;
  DisplayObject* spinner_ = nullptr;
};

}  // namespace engine
