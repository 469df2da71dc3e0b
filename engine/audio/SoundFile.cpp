/*
 * Opens a sound file with libsndfile and either reads all its samples as 16-bit or only finds its
 * length, closing the file on each way out.
 */
#include "SoundFile.h"

#include <sndfile.h>

namespace engine {

std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& path, bool keepSamples,
                                            std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  DecodedSound d;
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
  // Room for 4096 frames of one sample per channel, so 8192 shorts in stereo. sf_readf_short
  // counts frames, which is why n is multiplied by the channels below.
  std::vector<short> block(4096 * static_cast<size_t>(d.channels));
  for (;;) {
    const sf_count_t n = sf_readf_short(f, block.data(), 4096);
    if (n <= 0) break;
    d.frames += n;
    if (keepSamples)
      d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * d.channels);
  }
  sf_close(f);
  return d;
}

}  // namespace engine
