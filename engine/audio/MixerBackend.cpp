/*
 * Plays sounds through SDL_mixer, holding them in memory in the format the device really opened
 * with. open must succeed first, since it records the rate, sample format and channel count that
 * later steer conversion and turn byte lengths into milliseconds. load puts a decoded chunk behind
 * Sound::data, and play hands that chunk to a mixer channel without copying it, so the data must
 * outlive its playback. Channel numbers start at 1 here and at 0 in SDL_mixer, hence the ch - 1
 * throughout.
 */
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioBackend.h"
#include "SoundFile.h"

namespace engine {

namespace {

// A sound in the device's format; Mix_QuickLoad_RAW borrows the buffer, so it lives here.
struct MixerSound {
  // Must not be resized once chunk is made from it, as the chunk points into this buffer. It stays
  // empty when Mix_LoadWAV supplied the chunk, which then owns its samples.
  std::vector<Uint8> pcm;
  Mix_Chunk* chunk = nullptr;
  ~MixerSound() {
    if (chunk) Mix_FreeChunk(chunk);  // QuickLoad chunks leave our buffer alone
  }
};

class MixerBackend final : public AudioBackend {
 public:
  MixerBackend() = default;
  ~MixerBackend() override {
    // Only a successful open leaves audio to shut down; a failed one has already undone its own
    // subsystem start.
    if (!opened_) return;
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open(int channels, std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = std::string("no audio device: ") + SDL_GetError();
      return false;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
      why = std::string("cannot open the mixer: ") + Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    opened_ = true;
    Mix_AllocateChannels(channels);
    int freq = 0, chans = 0;
    Uint16 fmt = 0;
    // The device may open with another rate, format or channel count than asked for, so the real
    // values replace the defaults.
    if (Mix_QuerySpec(&freq, &fmt, &chans)) {
      freq_ = freq;
      format_ = fmt;
      channels_ = chans;
    }
    return true;
  }

  bool silent() const override { return false; }

  bool load(const std::filesystem::path& file, Sound& sound, std::string& error) override {
    auto m = std::make_shared<MixerSound>();
    if (auto d = decodeSoundFile(file, /*keepSamples=*/true, error)) {
      if (!toChunk(*d, *m, sound.durationMs, error)) return false;
    } else if (Mix_Chunk* chunk = Mix_LoadWAV(file.c_str())) {
      // Formats libsndfile does not read (MP3 on older systems, tracker modules).
      m->chunk = chunk;
      // Mix_LoadWAV has already converted to the device format, so this byte length divides by the
      // same rate as our own chunks.
      sound.durationMs = chunk->alen / bytesPerMs();
    } else {
      error += std::string("; ") + Mix_GetError();
      return false;
    }
    // Dropped after the mixer stops using it: the Audio halts every channel first.
    sound.data = m;
    return true;
  }

  bool play(int ch, const Sound& sound, int loops, std::string& error) override {
    Mix_HaltChannel(ch - 1);
    auto* m = static_cast<MixerSound*>(sound.data.get());
    // loops counts repeats after the first pass, and -1 repeats without end.
    if (!m || Mix_PlayChannel(ch - 1, m->chunk, loops) < 0) {
      error = Mix_GetError();
      return false;
    }
    return true;
  }
  void halt(int ch) override { Mix_HaltChannel(ch - 1); }
  bool playing(int ch) const override { return Mix_Playing(ch - 1) != 0; }
  void pause(int ch) override { Mix_Pause(ch - 1); }
  void resume(int ch) override { Mix_Resume(ch - 1); }
  void setVolume(int ch, double volume) override {
    // SDL_mixer takes -1 for all channels and volumes from 0 to 128, so 0.5 becomes 64.
    Mix_Volume(ch == 0 ? -1 : ch - 1,
               static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * MIX_MAX_VOLUME)));
  }

 private:
  double bytesPerMs() const {
    // At 44100 Hz, stereo and 16 bits this is 44100 * 2 * 2 / 1000 = 176.4, so 17640 bytes last
    // 100 ms.
    return freq_ * channels_ * (SDL_AUDIO_BITSIZE(format_) / 8) / 1000.0;
  }

  // Converts 16-bit samples to the device format with SDL and wraps them in a chunk.
  bool toChunk(const DecodedSound& d, MixerSound& sound, double& durationMs,
               std::string& error) const {
    const size_t bytes = d.samples.size() * sizeof(short);
    if (d.rate == freq_ && format_ == AUDIO_S16SYS && d.channels == channels_) {
      sound.pcm.resize(bytes);
      std::memcpy(sound.pcm.data(), d.samples.data(), bytes);
    } else {
      SDL_AudioCVT cvt;
      if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(d.channels), d.rate, format_,
                            static_cast<Uint8>(channels_), freq_) < 0) {
        error = SDL_GetError();
        return false;
      }
      cvt.len = static_cast<int>(bytes);
      // SDL converts in place and may need more room than the input, so the buffer is grown by
      // len_mult first and cut to the converted length afterwards.
      sound.pcm.resize(bytes * static_cast<size_t>(cvt.len_mult));
      std::memcpy(sound.pcm.data(), d.samples.data(), bytes);
      cvt.buf = sound.pcm.data();
      if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        error = SDL_GetError();
        return false;
      }
      sound.pcm.resize(static_cast<size_t>(cvt.needed ? cvt.len_cvt : cvt.len));
    }
    // Measured before the padding below, so a sound without samples reports 0 ms.
    durationMs = sound.pcm.size() / bytesPerMs();
    if (sound.pcm.empty()) sound.pcm.resize(4, 0);  // a chunk needs some bytes; this is silence
    sound.chunk = Mix_QuickLoad_RAW(sound.pcm.data(), static_cast<Uint32>(sound.pcm.size()));
    if (!sound.chunk) {
      error = Mix_GetError();
      return false;
    }
    return true;
  }

  bool opened_ = false;
  int freq_ = 44100, channels_ = 2;
  Uint16 format_ = AUDIO_S16SYS;
};

}  // namespace

std::unique_ptr<AudioBackend> makeMixerBackend(int channels, std::string& why) {
  auto b = std::make_unique<MixerBackend>();
  if (!b->open(channels, why)) return nullptr;
  return b;
}

}  // namespace engine
