#include "engine/audio/Audio.h"

#include <array>
#include <filesystem>

#include "AudioBackend.h"
#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace engine {

struct Audio::Impl {
  struct Channel {
    SoundHandle sound = nullptr;
    bool active = false;
    bool paused = false;
  };

  Impl(const Dirs& dirs, Console& c) : resources(dirs.resources), console(c) {}

  std::filesystem::path resources;
  Console& console;
  std::unique_ptr<AudioBackend> backend;
  std::map<std::string, std::unique_ptr<Sound>> sounds;
  std::array<Channel, kChannels + 1> channels{};  // index 0 unused: channels are 1-based

  // A sound can end by itself in the backend while its record still says active, so both are
  // asked.
  bool runs(int ch) const { return channels[ch].active && backend->playing(ch); }

  // Handles stay valid as the map grows, until the destructor clears it. A failed load is not
  // stored, so a later call tries the file again.
  SoundHandle load(const std::string& path) {
    if (auto it = sounds.find(path); it != sounds.end()) return it->second.get();
    const std::filesystem::path full = resources / path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) {
      console.reportOnce("audio:" + path, "audio: missing sound file " + path);
      return nullptr;
    }
    auto sound = std::make_unique<Sound>();
    sound->path = path;
    std::string error;
    if (!backend->load(full, *sound, error)) {
      console.reportOnce("audio:" + path, "audio: cannot decode " + path + ": " + error);
      return nullptr;
    }
    return sounds.emplace(path, std::move(sound)).first->second.get();
  }

  // Channel 0 means all of them; a number out of range does nothing.
  template <class F>
  void forChannels(int channel, F f) {
    if (channel == 0) {
      for (int ch = 1; ch <= kChannels; ++ch) f(ch);
    } else if (channel >= 1 && channel <= kChannels) {
      f(channel);
    }
  }
};

Audio::Audio(const Dirs& dirs, Console& console, Clock& clock, bool silent)
    : impl_(std::make_unique<Impl>(dirs, console)) {
  if (!silent) {
    std::string why;
    impl_->backend = makeMixerBackend(kChannels, why);
    if (!impl_->backend) console.print("audio: " + why + ", playing silently");
  }
  // The other methods use the backend without a null check, so one is set here in either case.
  if (!impl_->backend) impl_->backend = makeNullAudioBackend(kChannels, clock);
}

Audio::~Audio() {
  // Halted first, so that no channel is still playing a sound when it is freed.
  for (int ch = 1; ch <= kChannels; ++ch) impl_->backend->halt(ch);
  impl_->sounds.clear();  // before the backend that decoded them
  impl_->backend.reset();
}

SoundHandle Audio::loadSound(const std::string& path) { return impl_->load(path); }
SoundHandle Audio::loadStream(const std::string& path) { return impl_->load(path); }

int Audio::play(SoundHandle sound, PlayOptions opts) {
  if (!sound) return 0;
  int ch = opts.channel;
  // Channel 0 takes the lowest channel that is not running; a channel asked for by number is used
  // without that check.
  if (ch == 0) {
    for (int c = 1; c <= kChannels && ch == 0; ++c)
      if (!impl_->runs(c)) ch = c;
    if (ch == 0) return 0;  // every channel busy
  } else if (ch < 0 || ch > kChannels) {
    return 0;
  }
  auto& c = impl_->channels[ch];
  std::string error;
  if (!impl_->backend->play(ch, *sound, opts.loops, error)) {
    impl_->console.print("audio: cannot play " + sound->path + ": " + error);
    // Drops the record of whatever the channel held before the failed start.
    c = {};
    return 0;
  }
  c = {.sound = sound, .active = true, .paused = false};
  return ch;
}

void Audio::stop(int channel) {
  impl_->forChannels(channel, [&](int ch) {
    impl_->backend->halt(ch);
    impl_->channels[ch] = {};
  });
}

bool Audio::isActive(int channel) const {
  if (channel < 1 || channel > kChannels) return false;
  return impl_->runs(channel);
}

void Audio::pause(int channel) {
  impl_->forChannels(channel, [&](int ch) {
    auto& c = impl_->channels[ch];
    // Leaves only the lambda, so with channel 0 the remaining channels are still visited.
    if (!impl_->runs(ch) || c.paused) return;
    impl_->backend->pause(ch);
    c.paused = true;
  });
}

void Audio::resume(int channel) {
  impl_->forChannels(channel, [&](int ch) {
    auto& c = impl_->channels[ch];
    if (!c.active || !c.paused) return;
    impl_->backend->resume(ch);
    c.paused = false;
  });
}

// Channel 0 is handed to the backend as it is, not spread over the channels here.
void Audio::setVolume(double volume, int channel) {
  if (channel < 0 || channel > kChannels) return;
  impl_->backend->setVolume(channel, volume);
}

std::map<int, std::string> Audio::playing() const {
  std::map<int, std::string> out;
  for (int ch = 1; ch <= kChannels; ++ch)
    if (impl_->runs(ch)) out.emplace(ch, impl_->channels[ch].sound->path);
  return out;
}

double Audio::durationMs(SoundHandle sound) const { return sound ? sound->durationMs : 0; }

bool Audio::silent() const { return impl_->backend->silent(); }

// Forgets sounds that ended by themselves, along with their paused marks.
void Audio::update() {
  for (int ch = 1; ch <= kChannels; ++ch)
    if (impl_->channels[ch].active && !impl_->runs(ch)) impl_->channels[ch] = {};
}

}  // namespace engine
