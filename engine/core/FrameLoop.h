#pragma once
// The window's frame loop: a fixed-step accumulator on the platform's real time, so a windowed
// run steps by the same 1/60 s frames as a headless one. Each turn runs the steps that fell due
// since the last (the remainder carried), draws once, and waits: for the next step, or, while
// nothing moves or waits frame by frame, for input or the next timer.
namespace engine {

class Runtime;
class Platform;

class FrameLoop {
 public:
  static constexpr double kStepMs = 1000.0 / 60;
  // The most a turn catches up after a stall (a debugger, a window drag), so that a scene's
  // timers are not thrown far ahead at once; time the loop itself waited is caught up whole.
  static constexpr double kMaxCatchUpMs = 250;
  // The longest idle wait; the loop looks again after it.
  static constexpr double kLongestIdleMs = 1000;

  explicit FrameLoop(Runtime& rt);

  // One turn; returns the steps it ran.
  int turn();
  // Turns until the runtime is asked to quit.
  void run();

 private:
  Runtime& rt_;
  Platform& platform_;
  double last_;
  double carried_ = 0;                // time not yet stepped
  double allowance_ = kMaxCatchUpMs;  // what the next turn may catch up
};

}  // namespace engine
