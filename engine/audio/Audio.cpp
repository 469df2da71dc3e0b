#include "engine/audio/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace engine {

struct Sound {
  std::string path;
  double durationMs = 0;
  std::vector<Uint8> pcm;     // mixer format; Mix_QuickLoad_RAW borrows it, so it lives here
  Mix_Chunk* chunk = nullptr;  // null in silent mode
};

namespace {

struct Decoded {
  std::vector<short> samples;  // interleaved signed 16-bit
  int channels = 0;
  int rate = 0;
  sf_count_t frames = 0;
};

// Decodes a whole file with libsndfile (WAV, CAF, AIFF, FLAC, Ogg, ...). With keepSamples false
// only the frames are counted, for the silent backend's durations.
std::optional<Decoded> decodeFile(const std::filesystem::path& path, bool keepSamples, std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  Decoded d;
  d.channels = info.channels;
  d.rate = info.samplerate;
  if (d.channels <= 0 || d.rate <= 0) {
    sf_close(f);
    error = "no audio data";
    return std::nullopt;
  }
  if (!keepSamples && info.frames > 0 && info.frames < SF_COUNT_MAX) {
    // The header already knows the length; reading every sample just to count them is wasted.
    d.frames = info.frames;
    sf_close(f);
    return d;
  }
  std::vector<short> block(4096 * static_cast<size_t>(d.channels));
  for (;;) {
    const sf_count_t n = sf_readf_short(f, block.data(), 4096);
    if (n <= 0) break;
    d.frames += n;
    if (keepSamples) d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * d.channels);
  }
  sf_close(f);
  return d;
}

bool sameSpec(const Decoded& d, int freq, Uint16 format, int channels) {
  return d.rate == freq && format == AUDIO_S16SYS && d.channels == channels;
}

}  // namespace

struct Audio::Impl {
  struct Channel {
    SoundHandle sound = nullptr;
    bool active = false;
    bool paused = false;
    int loops = 0;
    double startMs = 0;    // silent mode: frame time the current pass began, shifted by pauses
    double pausedAtMs = 0;
  };

  std::filesystem::path resources;
  Console& console;
  Clock& clock;
  bool silent = true;
  bool opened = false;
  int freq = 44100, deviceChannels = 2;
  Uint16 format = AUDIO_S16SYS;
  std::map<std::string, std::unique_ptr<Sound>> sounds;
  std::array<Channel, kChannels + 1> channels{};  // index 0 unused: channels are 1-based

  Impl(const Dirs& dirs, Console& c, Clock& k) : resources(dirs.resources), console(c), clock(k) {}

  bool runs(int ch) const {
    const Channel& c = channels[ch];
    if (!c.active) return false;
    if (!silent) return Mix_Playing(ch - 1) != 0;
    if (c.paused || c.loops < 0) return true;
    const double total = c.sound->durationMs * (c.loops + 1);
    return clock.nowMs() - c.startMs < total;
  }

  double bytesPerMs() const {
    return freq * deviceChannels * (SDL_AUDIO_BITSIZE(format) / 8) / 1000.0;
  }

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
    auto decoded = decodeFile(full, !silent, error);
    if (decoded && silent) {
      sound->durationMs = 1000.0 * static_cast<double>(decoded->frames) / decoded->rate;
    } else if (decoded) {
      if (!toChunk(*decoded, *sound, error)) decoded.reset();
    } else if (!silent) {
      // Formats libsndfile does not read (MP3 on older systems, tracker modules) go to SDL_mixer.
      if (Mix_Chunk* chunk = Mix_LoadWAV(full.c_str())) {
        sound->chunk = chunk;
        sound->durationMs = chunk->alen / bytesPerMs();
        decoded.emplace();
      } else {
        error += std::string("; ") + Mix_GetError();
      }
    }
    if (!decoded) {
      console.reportOnce("audio:" + path, "audio: cannot decode " + path + ": " + error);
      return nullptr;
    }
    return sounds.emplace(path, std::move(sound)).first->second.get();
  }

  // Converts 16-bit samples to the device format with SDL and wraps them in a chunk.
  bool toChunk(const Decoded& d, Sound& sound, std::string& error) {
    const size_t bytes = d.samples.size() * sizeof(short);
    if (sameSpec(d, freq, format, deviceChannels)) {
      sound.pcm.resize(bytes);
      std::memcpy(sound.pcm.data(), d.samples.data(), bytes);
    } else {
      SDL_AudioCVT cvt;
      if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(d.channels), d.rate, format,
                            static_cast<Uint8>(deviceChannels), freq) < 0) {
        error = SDL_GetError();
        return false;
      }
      cvt.len = static_cast<int>(bytes);
      sound.pcm.resize(bytes * static_cast<size_t>(cvt.len_mult));
      std::memcpy(sound.pcm.data(), d.samples.data(), bytes);
      cvt.buf = sound.pcm.data();
      if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        error = SDL_GetError();
        return false;
      }
      sound.pcm.resize(static_cast<size_t>(cvt.needed ? cvt.len_cvt : cvt.len));
    }
    sound.durationMs = sound.pcm.size() / bytesPerMs();
    if (sound.pcm.empty()) sound.pcm.resize(4, 0);  // a chunk needs some bytes; this is silence
    sound.chunk = Mix_QuickLoad_RAW(sound.pcm.data(), static_cast<Uint32>(sound.pcm.size()));
    if (!sound.chunk) {
      error = Mix_GetError();
      return false;
    }
    return true;
  }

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
    : impl_(std::make_unique<Impl>(dirs, console, clock)) {
  impl_->silent = true;
  if (silent) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    console.print(std::string("audio: no audio device, playing silently: ") + SDL_GetError());
    return;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    console.print(std::string("audio: cannot open the mixer, playing silently: ") + Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  impl_->opened = true;
  impl_->silent = false;
  Mix_AllocateChannels(kChannels);
  int freq = 0, chans = 0;
  Uint16 fmt = 0;
  if (Mix_QuerySpec(&freq, &fmt, &chans)) {
    impl_->freq = freq;
    impl_->format = fmt;
    impl_->deviceChannels = chans;
  }
}

Audio::~Audio() {
  if (impl_->opened) Mix_HaltChannel(-1);
  for (auto& [path, sound] : impl_->sounds)
    if (sound->chunk) Mix_FreeChunk(sound->chunk);  // QuickLoad chunks leave our buffer alone
  if (impl_->opened) {
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

SoundHandle Audio::loadSound(const std::string& path) { return impl_->load(path); }
SoundHandle Audio::loadStream(const std::string& path) { return impl_->load(path); }

int Audio::play(SoundHandle sound, PlayOptions opts) {
  if (!sound) return 0;
  int ch = opts.channel;
  if (ch == 0) {
    for (int c = 1; c <= kChannels && ch == 0; ++c)
      if (!impl_->runs(c)) ch = c;
    if (ch == 0) return 0;  // every channel busy
  } else if (ch < 0 || ch > kChannels) {
    return 0;
  }
  auto& c = impl_->channels[ch];
  if (!impl_->silent) {
    Mix_HaltChannel(ch - 1);
    if (Mix_PlayChannel(ch - 1, sound->chunk, opts.loops) < 0) {
      impl_->console.print("audio: cannot play " + sound->path + ": " + Mix_GetError());
      c = {};
      return 0;
    }
  }
  c = {.sound = sound, .active = true, .paused = false, .loops = opts.loops, .startMs = impl_->clock.nowMs()};
  return ch;
}

void Audio::stop(int channel) {
  impl_->forChannels(channel, [&](int ch) {
    if (!impl_->silent) Mix_HaltChannel(ch - 1);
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
    if (!impl_->runs(ch) || c.paused) return;
    if (!impl_->silent) Mix_Pause(ch - 1);
    c.paused = true;
    c.pausedAtMs = impl_->clock.nowMs();
  });
}

void Audio::resume(int channel) {
  impl_->forChannels(channel, [&](int ch) {
    auto& c = impl_->channels[ch];
    if (!c.active || !c.paused) return;
    if (!impl_->silent) Mix_Resume(ch - 1);
    c.paused = false;
    c.startMs += impl_->clock.nowMs() - c.pausedAtMs;
  });
}

void Audio::setVolume(double volume, int channel) {
  if (impl_->silent) return;
  const int v = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * MIX_MAX_VOLUME));
  if (channel == 0)
    Mix_Volume(-1, v);
  else if (channel >= 1 && channel <= kChannels)
    Mix_Volume(channel - 1, v);
}

std::map<int, std::string> Audio::playing() const {
  std::map<int, std::string> out;
  for (int ch = 1; ch <= kChannels; ++ch)
    if (impl_->runs(ch)) out.emplace(ch, impl_->channels[ch].sound->path);
  return out;
}

double Audio::durationMs(SoundHandle sound) const { return sound ? sound->durationMs : 0; }

bool Audio::silent() const { return impl_->silent; }

void Audio::update() {
  for (int ch = 1; ch <= kChannels; ++ch)
    if (impl_->channels[ch].active && !impl_->runs(ch)) impl_->channels[ch] = {};
}

}  // namespace engine
