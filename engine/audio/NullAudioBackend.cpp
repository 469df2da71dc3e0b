/*
 * Stands in for a mixer by timing alone: play notes the clock's time, and playing works out from
 * it whether the sound would still be running, so no channel needs updating each frame. Files are
 * read only for their length, and Sound::data is left as it was.
 */
#include <vector>

#include "AudioBackend.h"
#include "SoundFile.h"
#include "engine/util/Clock.h"

namespace engine {

namespace {

class NullAudioBackend final : public AudioBackend {
 public:
  NullAudioBackend(int channels, Clock& clock) : clock_(clock), channels_(channels + 1) {}

  bool silent() const override { return true; }
  bool load(const std::filesystem::path& file, Sound& sound, std::string& error) override {
    auto d = decodeSoundFile(file, /*keepSamples=*/false, error);
    if (!d) return false;
    // 88200 frames at 44100 Hz give 2000 ms. decodeSoundFile refuses a rate of 0 or less, so this
    // never divides by zero.
    sound.durationMs = 1000.0 * static_cast<double>(d->frames) / d->rate;
    return true;
  }
  bool play(int ch, const Sound& sound, int loops, std::string&) override {
    // Replaces the whole entry, so a pause left over from the previous sound is cleared.
    channels_[ch] = {
        .active = true, .loops = loops, .durationMs = sound.durationMs, .startMs = clock_.nowMs()};
    return true;
  }
  void halt(int ch) override { channels_[ch] = {}; }
  bool playing(int ch) const override {
    const Channel& c = channels_[ch];
    if (!c.active) return false;
    if (c.paused || c.loops < 0) return true;
    // loops counts repeats after the first pass: 500 ms with loops 2 runs for 1500 ms.
    return clock_.nowMs() - c.startMs < c.durationMs * (c.loops + 1);
  }
  void pause(int ch) override {
    Channel& c = channels_[ch];
    if (!c.active || c.paused) return;
    c.paused = true;
    c.pausedAtMs = clock_.nowMs();
  }
  void resume(int ch) override {
    Channel& c = channels_[ch];
    if (!c.active || !c.paused) return;
    c.paused = false;
    // Started at 1000, paused at 1300 and resumed at 1800, the start moves to 1500, so 300 ms
    // still count as played.
    c.startMs += clock_.nowMs() - c.pausedAtMs;  // the pause does not count
  }
  void setVolume(int, double) override {}

 private:
  struct Channel {
    bool active = false;
    bool paused = false;
    int loops = 0;
    double durationMs = 0;
    double startMs = 0;  // frame time the current pass began, shifted by pauses
    double pausedAtMs = 0;
  };
  Clock& clock_;
  std::vector<Channel> channels_;  // index 0 unused: channels are 1-based
};

}  // namespace

std::unique_ptr<AudioBackend> makeNullAudioBackend(int channels, Clock& clock) {
  return std::make_unique<NullAudioBackend>(channels, clock);
}

}  // namespace engine
