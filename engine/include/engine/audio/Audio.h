#pragma once
// Sound on SDL_mixer: 32 channels numbered 1..32 (the game's numbering; mixer channel n-1).
// Sounds are decoded whole; streams are decoded whole too but kept per path so a music loop is
// shared. ".caf" files, which SDL_mixer cannot read, are decoded with libsndfile.
// Playback goes to a backend (AudioBackend.h): the mixer, or with no audio device (headless) the
// null backend, under which channel states run exactly as if the sounds played.
#include <map>
#include <memory>
#include <string>

namespace engine {

class Console;
class Clock;
struct Dirs;

struct Sound;                      // decoded audio, owned by Audio
using SoundHandle = const Sound*;  // null when the file could not be loaded (silence)

struct PlayOptions {
  int channel = 0;  // 0: any free channel
  int loops = 0;    // extra repeats; -1 forever
};

class Audio {
 public:
  static constexpr int kChannels = 32;
  Audio(const Dirs& dirs, Console& console, Clock& clock, bool silent);
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Paths are relative to the resources folder ("sounds/click.wav").
  SoundHandle loadSound(const std::string& path);
  SoundHandle loadStream(const std::string& path);
  // Returns the channel used (1..32), or 0 when nothing played.
  int play(SoundHandle sound, PlayOptions opts = {});
  void stop(int channel = 0);  // 0: every channel
  bool isActive(int channel) const;
  void pause(int channel = 0);
  void resume(int channel = 0);
  void setVolume(double volume, int channel = 0);  // 0..1
  // Channel number -> resource path of what it plays now.
  std::map<int, std::string> playing() const;
  // Length of one pass of a loaded sound in milliseconds (0 for a null handle).
  double durationMs(SoundHandle sound) const;
  // True when no audio device is used (headless, or the device could not be opened).
  bool silent() const;

  // Called once a frame: ends tracked channels whose sound has run out (silent mode).
  void update();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
