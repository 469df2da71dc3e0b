#pragma once
// The fingers on the teats: a finger that comes down on a free teat holds it until it lifts;
// pulling down stretches the teat (and narrows it) in proportion to its catalogue height,
// between the record's minimumScale and amountNeededToMilk; reaching full stretch squirts once,
// and no finger squirts again until some finger has lifted. A lift bounces the teat back.
//
// Each finger gets an invisible marker circle under `markerLayer` that holds the finger's
// focus, so its later phases reach the grip wherever it moves.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/game/AnimalTemplate.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"

namespace engine {
class Runtime;
}

namespace app {

class RoundModel;

class TeatGrip {
 public:
  // Called with the teat number (from 1) at each full pull.
  using FullPull = std::function<void(int teat)>;

  // `teats` are the teat pictures in teat order, reference point at their top centre; they, the
  // marker layer, `round` and `animal` must outlive the grip. `sx` is the layout's width scale.
  TeatGrip(engine::Runtime& rt, const RoundModel& round, const AnimalRecord& animal, double sx,
           std::vector<engine::Image*> teats, engine::Group& markerLayer, FullPull onFullPull);

  // A finger coming down on the play area; false (not taken) while the round is not running.
  bool touchDown(const engine::TouchEvent& ev);
  // Every finger lets go at once, without the bounce (the round is left or over).
  void dropAll();
  // Forgets the fingers without touching the display (it is being torn down).
  void forget();

  // Teat n's current bounds in content units (edges count as inside).
  engine::Rect bounds(int teat) const;
  // Vertical scale of teat n, from 1.
  double stretch(int teat) const;
  bool held(int teat) const;
  // True from a full pull until some finger lifts.
  bool latched() const { return latched_; }
  std::size_t fingers() const { return markers_.size(); }

 private:
  struct Teat {
    engine::Image* image = nullptr;
    const TeatRecord* record = nullptr;
    bool isTouched = false;
    double firstTouch = 0;
  };
  struct Marker {
    engine::Circle* circle = nullptr;
    std::optional<int> teat;  // the teat it holds
  };

  bool onMarkerEvent(int finger, const engine::TouchEvent& ev);
  void onPull(const Marker& marker, const engine::TouchEvent& ev);
  void letGo(int teat);
  void removeMarker(int finger);

  engine::Runtime& rt_;
  const RoundModel& round_;
  const AnimalRecord& animal_;
  double sx_;
  engine::Group& markerLayer_;
  FullPull onFullPull_;
  std::vector<Teat> teats_;
  std::map<int, Marker> markers_;  // by finger (touch id)
  bool latched_ = false;
};

}  // namespace app
