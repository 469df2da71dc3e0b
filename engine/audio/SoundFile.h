#pragma once
// Reading sound files with libsndfile (WAV, CAF, AIFF, FLAC, Ogg, ...).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct DecodedSound {
  std::vector<short> samples;  // interleaved signed 16-bit; empty when only counted
  int channels = 0;
  int rate = 0;
  long long frames = 0;
};

// With keepSamples false only the length is found (from the header when it says).
std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& path, bool keepSamples,
                                            std::string& error);

}  // namespace engine
