/*
 * Checks sound playback: decoding, channel choice, loops, pauses and the handling of bad files,
 * mostly without a sound device. The fixture writes two short tones and one broken file into a
 * temporary resource folder, and the tests build their own Audio over those folders and the
 * fixture's clock. In silent mode a sound's length is measured on that clock, so a test advances
 * it and then calls update() before asking what still plays. The last test opens the mixer on
 * SDL's dummy driver instead and waits in real time.
 */
#include "engine/audio/Audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using engine::Audio;
using engine::PlayOptions;
using namespace std::chrono_literals;

namespace {

// Writes a sine tone with libsndfile: `format` picks WAV or CAF.
void writeTone(const fs::path& path, int format, int rate, int channels, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  // The caller picks the container only; the 16-bit sample type is added here to match the short
  // buffer below.
  info.format = format | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT here leaves only this helper, not the SetUp() that called it.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // Rounded to whole frames: 22050 Hz for 0.25 s is 5512.5, so 5513 frames and about 250.02 ms.
  const auto frames = static_cast<sf_count_t>(std::lround(rate * seconds));
  // Samples are interleaved: channel c of frame i sits at i * channels + c.
  std::vector<short> data(static_cast<size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      data[static_cast<size_t>(i * channels + c)] = static_cast<short>(8000 * std::sin(i * 0.05));
  ASSERT_EQ(sf_writef_short(f, data.data(), frames), frames);
  sf_close(f);
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path();
    fs::create_directories(root / "res" / "sounds");
    dirs = engine::Dirs::under(root / "res", root);
    writeTone(root / "res/sounds/click.wav", SF_FORMAT_WAV, 44100, 1, 0.5);
    writeTone(root / "res/sounds/levelSelect.caf", SF_FORMAT_CAF, 22050, 2, 0.25);
    // The file exists and begins like a WAV, so it fails in decoding rather than in being found.
    std::ofstream(root / "res/sounds/broken.wav") << "RIFF not really a wave file";
    console.setEcho(false);
  }

  int countLinesWith(const std::string& word) const {
    int n = 0;
    for (const auto& l : console.lines()) n += l.find(word) != std::string::npos;
    return n;
  }

  test::TempDir tmp{"audio"};
  fs::path root;
  engine::Dirs dirs;
  engine::Console console;
  engine::Clock clock;
};

TEST_F(AudioTest, SilentChannelsLastAsLongAsTheDecodedSound) {
  Audio audio(dirs, console, clock, /*silent=*/true);
  ASSERT_TRUE(audio.silent());
  auto wav = audio.loadSound("sounds/click.wav");
  auto caf = audio.loadStream("sounds/levelSelect.caf");
  ASSERT_NE(wav, nullptr);
  ASSERT_NE(caf, nullptr);
  EXPECT_NEAR(audio.durationMs(wav), 500, 0.1);
  // The tolerance takes in the half frame gained by rounding in writeTone.
  EXPECT_NEAR(audio.durationMs(caf), 250, 0.1);
  EXPECT_EQ(audio.loadSound("sounds/click.wav"), wav);  // decoded once per path

  struct Case {
    // Repeats after the first play: 0 gives 500 ms, 2 gives three plays or 1500 ms, and -1 never
    // ends.
    int loops;
    double endsAfterMs;  // < 0: never
  };
  for (const Case& c : {Case{0, 500}, Case{2, 1500}, Case{-1, -1}}) {
    const int ch = audio.play(wav, {.channel = 1, .loops = c.loops});
    ASSERT_EQ(ch, 1);
    // For the endless case, 10,000 seconds stand in for "never".
    const double end = c.endsAfterMs < 0 ? 1e7 : c.endsAfterMs;
    // One millisecond short of the end the channel must still be active; the next one ends it.
    clock.advance(end - 1);
    audio.update();
    EXPECT_TRUE(audio.isActive(1)) << "loops " << c.loops;
    clock.advance(1);
    audio.update();
    EXPECT_EQ(audio.isActive(1), c.endsAfterMs < 0) << "loops " << c.loops;
    EXPECT_EQ(audio.playing().count(1), c.endsAfterMs < 0 ? 1u : 0u);
    // Frees channel 1 for the next case, and is the only thing that ends the endless one.
    audio.stop(1);
    EXPECT_FALSE(audio.isActive(1));
  }
}

TEST_F(AudioTest, FreeChannelChoiceAndGivenChannels) {
  Audio audio(dirs, console, clock, true);
  auto wav = audio.loadSound("sounds/click.wav");
  auto caf = audio.loadStream("sounds/levelSelect.caf");
  EXPECT_EQ(audio.play(caf, {.channel = 1, .loops = -1}), 1);
  // Taking 3 by number leaves a gap at 2, so the free search must fill 2 before it goes on to 4.
  EXPECT_EQ(audio.play(wav, {.channel = 3}), 3);
  EXPECT_EQ(audio.play(wav), 2);  // lowest free
  EXPECT_EQ(audio.play(wav), 4);
  EXPECT_EQ(audio.playing(), (std::map<int, std::string>{{1, "sounds/levelSelect.caf"},
                                                         {2, "sounds/click.wav"},
                                                         {3, "sounds/click.wav"},
                                                         {4, "sounds/click.wav"}}));
  // A busy channel given by number takes the new sound.
  EXPECT_EQ(audio.play(wav, {.channel = 1}), 1);
  EXPECT_EQ(audio.playing().at(1), "sounds/click.wav");
  for (int i = 5; i <= Audio::kChannels; ++i) EXPECT_EQ(audio.play(wav), i);
  EXPECT_EQ(audio.play(wav), 0);  // all 32 busy
  // Channels run from 1 to 32. A number outside that range plays nothing and returns 0, like a
  // full mixer.
  EXPECT_EQ(audio.play(wav, {.channel = 33}), 0);
  EXPECT_EQ(audio.play(wav, {.channel = -1}), 0);
  EXPECT_FALSE(audio.isActive(0));
  EXPECT_FALSE(audio.isActive(33));
  audio.stop();
  EXPECT_TRUE(audio.playing().empty());
}

TEST_F(AudioTest, PauseHoldsTheChannelAndResumeContinues) {
  Audio audio(dirs, console, clock, true);
  auto wav = audio.loadSound("sounds/click.wav");
  ASSERT_EQ(audio.play(wav, {.channel = 2}), 2);
  // 300 of the 500 ms are used up. The ten paused seconds must not count, so 200 ms remain after
  // the resume: 199 and then 1.
  clock.advance(300);
  audio.pause(2);
  clock.advance(10'000);
  audio.update();
  EXPECT_TRUE(audio.isActive(2));  // paused counts as active
  EXPECT_EQ(audio.play(wav), 1);   // but the channel is not free
  audio.stop(1);
  // Without a number, resume() reaches the paused channel 2 as well.
  audio.resume();
  clock.advance(199);
  audio.update();
  EXPECT_TRUE(audio.isActive(2));
  clock.advance(1);
  audio.update();
  EXPECT_FALSE(audio.isActive(2));
  audio.resume(2);  // resuming a finished channel does nothing
  EXPECT_FALSE(audio.isActive(2));
}

TEST_F(AudioTest, MissingOrBrokenFilesAreSilenceReportedOnce) {
  for (bool silent : {true, false}) {
    // A console of its own for each mode, so the line counts below start from zero.
    engine::Console c;
    c.setEcho(false);
    Audio audio(dirs, c, clock, silent);
    // The second pass asks for the same files again; their failure must not be reported twice.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(audio.loadSound("sounds/none.wav"), nullptr);
      EXPECT_EQ(audio.loadStream("sounds/broken.wav"), nullptr);
    }
    // A failed load can be passed straight to play(): it returns 0 and takes no channel, even one
    // given by number.
    EXPECT_EQ(audio.play(nullptr), 0);
    EXPECT_EQ(audio.play(nullptr, {.channel = 1}), 0);
    EXPECT_FALSE(audio.isActive(1));
    int none = 0, broken = 0;
    for (const auto& l : c.lines()) {
      none += l.find("sounds/none.wav") != std::string::npos;
      broken += l.find("sounds/broken.wav") != std::string::npos;
    }
    EXPECT_EQ(none, 1) << "silent=" << silent;
    EXPECT_EQ(broken, 1) << "silent=" << silent;
  }
}

TEST_F(AudioTest, MixerPlaysDecodedCafAndWav) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  Audio audio(dirs, console, clock, /*silent=*/false);
  ASSERT_FALSE(audio.silent()) << (console.lines().empty() ? "" : console.lines().back());
  auto caf = audio.loadStream("sounds/levelSelect.caf");
  auto wav = audio.loadSound("sounds/click.wav");
  ASSERT_NE(caf, nullptr);
  ASSERT_NE(wav, nullptr);
  // Resampled and widened to the device format, the length is unchanged.
  EXPECT_NEAR(audio.durationMs(caf), 250, 1);
  // Wider than in the silent test, because resampling to the device rate can shift the length by a
  // fraction of a millisecond.
  EXPECT_NEAR(audio.durationMs(wav), 500, 1);

  EXPECT_EQ(audio.play(caf, {.channel = 1, .loops = -1}), 1);
  EXPECT_EQ(audio.play(wav), 2);
  EXPECT_TRUE(audio.isActive(1));
  EXPECT_EQ(audio.playing().at(1), "sounds/levelSelect.caf");
  audio.pause(1);
  EXPECT_TRUE(audio.isActive(1));
  audio.resume(1);
  audio.setVolume(0.5);
  audio.stop(1);
  EXPECT_FALSE(audio.isActive(1));
  // The one-shot sound runs out on its own (the dummy device consumes in real time).
  const auto limit = std::chrono::steady_clock::now() + 5s;
  // The sound lasts half a second; the five-second limit turns a stuck channel into a failure
  // instead of a hang.
  while (audio.isActive(2) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(10ms);
  audio.update();
  EXPECT_FALSE(audio.isActive(2));
  EXPECT_TRUE(audio.playing().empty());
}

}  // namespace
