#pragma once
// What plays the sounds behind Audio: the mixer on a real audio device, or the null backend,
// which plays nothing but runs each channel for exactly as long as its sound lasts, so a
// headless game hears the same channel states as one with speakers.
#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class Clock;
class Console;

struct Sound {
  std::string path;            // resource path, as asked for
  double durationMs = 0;       // one pass
  std::shared_ptr<void> data;  // the backend's decoded form
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual bool silent() const = 0;
  // Decodes a file into `sound` (its duration and data). False with `error` on failure.
  virtual bool load(const std::filesystem::path& file, Sound& sound, std::string& error) = 0;
  // Channels are numbered 1..Audio::kChannels.
  virtual bool play(int channel, const Sound& sound, int loops, std::string& error) = 0;
  virtual void halt(int channel) = 0;
  virtual bool playing(int channel) const = 0;
  virtual void pause(int channel) = 0;
  virtual void resume(int channel) = 0;
  // 0..1; channel 0: every channel.
  virtual void setVolume(int channel, double volume) = 0;
};

// The mixer on the default audio device; null (and `why`) when there is none.
std::unique_ptr<AudioBackend> makeMixerBackend(int channels, std::string& why);
// Plays nothing; channels run on `clock`.
std::unique_ptr<AudioBackend> makeNullAudioBackend(int channels, Clock& clock);

}  // namespace engine
