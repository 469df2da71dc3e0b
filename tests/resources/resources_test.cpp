// Walks every resource name the game can load (the manifest, each animal's paths built from
// the catalogue, the photo frames, the "@2x" twins) and decodes each file with the libraries
// the runtime itself uses, so a missing, misnamed or broken file fails here, not in play.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The build passes the root in as a macro, and the names in the manifest, the catalogue and the
// frame list are all relative to it. Tests join a name to it only when they open the file.
const fs::path kRes = PAILPOP_RESOURCES_DIR;
// Height of the base screen, whose width appears below as the literal 320. It bounds a stretched
// teat and stands in for the art height of a record that gives none.
constexpr double kBaseHeight = 480;
constexpr double kPullToSquirt = 1.6;  // stretch past which a teat squirts
constexpr double kSquirtLength = 480;  // the squirt picture's height
constexpr double kFingerWidth = 40;    // narrowest teat a fingertip can land on reliably

// The order counts: the catalogue test expects record i to belong to entry i / 4. Each entry also
// names a music loop, "sounds/<world>.wav".
const std::vector<std::string> kWorlds = {"cows", "goats", "pigs", "africa", "dogs", "human"};

// A file that cannot be opened gives a null value and a malformed one a discarded value. Neither
// counts as an object or an array, so callers detect both with is_object or is_array and no
// exception escapes.
json loadJson(const fs::path& p) {
  std::ifstream in(p);
  if (!in) return json();
  return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// Parsed once, on first use, and shared by reference. Whether it is a list of the right size is
// asserted only in HasTheTwentyFourAnimalsInWorldOrder; the other tests just loop over what is
// there.
const json& catalogue() {
  static const json cat = loadJson(PAILPOP_ANIMALS_JSON);
  return cat;
}

// The dot is kept and so is the case: "a/b.png" gives ".png", while "a/b.PNG" would match none of
// the comparisons below.
std::string extOf(const std::string& name) { return fs::path(name).extension().string(); }

bool isImage(const std::string& name) {
  const auto e = extOf(name);
  return e == ".png" || e == ".jpg";
}

// "a/b.png" -> "a/b@2x.png"; the photo feature's "@2" pictures have no twin.
std::string hdTwin(const std::string& name) {
  fs::path p(name);
  const std::string stem = p.stem().string();
  // The length test must come first: with a one-letter stem, size() - 2 would wrap around and
  // compare would throw. The empty result means "no twin", and callers test for it.
  if (stem.size() >= 2 && stem.compare(stem.size() - 2, 2, "@2") == 0) return "";
  return (p.parent_path() / (stem + "@2x" + p.extension().string())).generic_string();
}

std::vector<std::string> manifest() {
  std::vector<std::string> names;
  std::ifstream in(kRes / "MANIFEST.txt");
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    // Trailing spaces and carriage returns are gone by now, so a line of blanks counts as empty.
    // Leading blanks are kept, so "#" marks a comment only in the first column.
    if (line.empty() || line[0] == '#') continue;
    names.push_back(line);
  }
  return names;
}

// Names relative to the resource root, without twins. teats[0] holds teat1.png, as the files count
// from one.
struct AnimalPaths {
  std::string bg, mb, milk, ticker, button, pressed;
  std::vector<std::string> teats;
};

// The folder pattern of the catalogue with its three historical exceptions.
AnimalPaths expectedPaths(const json& a) {
  // An absent id or world becomes an empty string, so the record shows up as a path mismatch in a
  // test instead of an exception. For id "x1" in world "goats" the mb path is
  // "animals/goats/x1/x1MB.png".
  const std::string id = a.value("id", ""), world = a.value("world", "");
  const std::string dir = "animals/" + world + "/" + id + "/";
  AnimalPaths p;
  p.bg = dir + "bg.png";
  p.mb = dir + (id == "cow1" ? "cowMB.png" : id + "MB.png");
  p.milk = dir + (id == "elephant" ? "elephantMilk.png" : "milk.png");
  p.ticker = dir + (id == "elephant" ? "elephantTicker.png" : "ticker.png");
  p.button = dir + id + "Button.png";
  p.pressed = dir + id + "ButtonPressed.png";
  // The key is looked up first because operator[] on a const json must not be given a key that is
  // absent.
  if (a.contains("teats") && a["teats"].is_array())
    for (size_t n = 1; n <= a["teats"].size(); ++n)
      p.teats.push_back(dir + "teat" + std::to_string(n) + ".png");
  return p;
}

std::vector<std::string> frameNames() {
  std::vector<std::string> out;
  for (int n = 1; n <= 10; ++n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "frothify/graphics/frames_milk/F%03d", n);
    out.push_back(std::string(buf) + ".png");
    out.push_back(std::string(buf) + "@2.png");
    // the frame's own background, under the photo
    out.push_back(std::string(buf) + "back.png");
    out.push_back(std::string(buf) + "back@2.png");
  }
  return out;
}

// Every name the game can ask for, without the "@2x" twins.
std::vector<std::string> allNames() {
  std::vector<std::string> names = manifest();
  for (const auto& a : catalogue()) {
    auto p = expectedPaths(a);
    for (const auto& s : {p.bg, p.mb, p.milk, p.ticker, p.button, p.pressed}) names.push_back(s);
    names.insert(names.end(), p.teats.begin(), p.teats.end());
    // Most animals repeat the same sounds, so these names arrive many times over; the pass at the
    // end reduces them to one each.
    for (const char* key : {"milk_sound1", "milk_sound2", "vocal_sound"})
      names.push_back("sounds/" + a.value(key, std::string("?")));
    names.push_back("sounds/" + a.value("world", std::string("?")) + ".wav");
  }
  auto frames = frameNames();
  names.insert(names.end(), frames.begin(), frames.end());
  // The set only answers whether a name was seen; the vector keeps the order of first appearance,
  // so the walk and its failures follow the manifest and then the catalogue.
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (auto& n : names)
    if (seen.insert(n).second) unique.push_back(n);
  return unique;
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Returns null if either the load or the conversion fails. The loaded surface is freed on return
// and the caller owns the converted copy. RGBA32 fixes the byte order as R, G, B, A on any
// machine, which alphaAt depends on.
Surface loadRgba(const fs::path& p) {
  Surface raw(IMG_Load(p.c_str()));
  if (!raw) return nullptr;
  return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

// Rows are stepped by pitch, not by width * 4, since a surface may pad them. With a pitch of 1280,
// pixel (2, 1) has its alpha at byte 1280 + 8 + 3 = 1291. There is no bounds check, so the caller
// must keep x and y inside the picture.
Uint8 alphaAt(SDL_Surface* s, int x, int y) {
  const auto* px = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
  return px[3];
}

// The libraries are started once for the whole suite and stopped after its last test. Tests that
// decode with SDL use this fixture, and their surfaces and chunks must be freed before they end,
// while the libraries are still up.
class ResourceWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    // The mixer opens only after SDL's audio has started, hence the order around &&. A failure is
    // recorded instead of asserted, so the picture tests still run on a machine without an audio
    // device; the sound walk asserts the flag itself.
    audioOpen_ = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(22050, AUDIO_S16SYS, 1, 1024) == 0;
  }
  static void TearDownTestSuite() {
    if (audioOpen_) Mix_CloseAudio();
    IMG_Quit();
    SDL_Quit();
  }
  static inline bool audioOpen_ = false;
};

}  // namespace

TEST(Catalogue, HasTheTwentyFourAnimalsInWorldOrder) {
  const json& cat = catalogue();
  ASSERT_TRUE(cat.is_array()) << "app/game/animals.json does not parse as a list";
  ASSERT_EQ(cat.size(), 24u);
  std::set<std::string> ids;
  // A cursor into kWorlds that only moves forward. Record 5 must leave it at 5 / 4 = 1, "goats". A
  // world that is unknown or comes too late runs the cursor to the end, and from there on every
  // record fails.
  size_t w = 0;
  for (size_t i = 0; i < cat.size(); ++i) {
    const auto& a = cat[i];
    SCOPED_TRACE(a.value("id", "?"));
    EXPECT_TRUE(ids.insert(a.value("id", "")).second) << "duplicate id";
    while (w < kWorlds.size() && a.value("world", "") != kWorlds[w]) ++w;
    EXPECT_LT(w, kWorlds.size()) << "world out of order";
    EXPECT_EQ(i / 4, w) << "four animals per world";
  }
}

// The walks below build their names from the pattern, not from these record fields. This test ties
// the two together: without it a record could name a file that no walk ever opens.
TEST(Catalogue, RecordsNameTheirArtByThePattern) {
  for (const auto& a : catalogue()) {
    SCOPED_TRACE(a.value("id", "?"));
    const auto p = expectedPaths(a);
    EXPECT_EQ(a.value("animalBG", ""), p.bg);
    EXPECT_EQ(a.value("animalMB", ""), p.mb);
    EXPECT_EQ(a.value("animalMilk", ""), p.milk);
    EXPECT_EQ(a.value("milkTicker", ""), p.ticker);
    EXPECT_EQ(a.value("milk_sound1", ""), "milking.wav");
    EXPECT_EQ(a.value("milk_sound2", ""), "milksplash.wav");
  }
}

// A teat must sit where a finger can take it, stretch to the squirt point without leaving the
// screen, and (unless the squirt is drawn over it) hide the top of its own squirt.
TEST(Catalogue, TeatsCanBeHeldAndPulledToASquirt) {
  for (const auto& a : catalogue()) {
    // With this flag set the squirt is drawn over the teat, so its top need not be hidden and that
    // check is skipped.
    const bool above = a.value("milkAboveTeat", false);
    const json teats = a.value("teats", json::array());
    int n = 0;
    for (const auto& t : teats) {
      ++n;
      SCOPED_TRACE(a.value("id", "?") + " teat " + std::to_string(n));
      // x is the teat's centre, y its top edge, and w and h its size, in base screen units. at()
      // throws on a missing field, so an incomplete record fails the test instead of being
      // measured as zero.
      const double x = t.at("x"), y = t.at("y"), w = t.at("w"), h = t.at("h"),
                   yoff = t.at("squirt_y_off");
      EXPECT_GE(w, kFingerWidth);
      EXPECT_GE(x - w / 2, 0);
      EXPECT_LE(x + w / 2, 320);
      // The top stays put and the height grows: y = 250 and h = 100 give 250 + 160 = 410, inside
      // the 480 limit.
      const double stretchedBottom = y + kPullToSquirt * h;
      EXPECT_LE(stretchedBottom, kBaseHeight) << "the pull that squirts leaves the screen";
      if (!above) {
        // The squirt is centred yoff below the stretched bottom, so its top is half its length
        // higher. With the bottom at 410 and y = 250, a yoff of 90 puts the top at 260 and passes;
        // 70 puts it at 240 and fails.
        EXPECT_GE(stretchedBottom + yoff - kSquirtLength / 2, y) << "squirt shows above its teat";
      }
      // a finger landing where teats overlap takes the lower-numbered one, so each teat
      // needs some spot of its own
      bool reachable = false;
      // Samples the teat on a grid of two units, starting one unit inside its edges, and stops at
      // the first free point. A teat 40 by 50 costs at most 20 * 25 = 500 points.
      for (double fx = x - w / 2 + 1; fx < x + w / 2 && !reachable; fx += 2)
        for (double fy = y + 1; fy < y + h && !reachable; fy += 2) {
          bool covered = false;
          // n counts from one, so this visits indexes 0 to n - 2, the teats before this one. The
          // first teat has none and is reachable at its first sample.
          for (int m = 0; m + 1 < n; ++m) {
            const auto& o = teats[m];
            const double ox = o.at("x"), oy = o.at("y"), ow = o.at("w"), oh = o.at("h");
            covered |= fx >= ox - ow / 2 && fx <= ox + ow / 2 && fy >= oy && fy <= oy + oh;
          }
          reachable = !covered;
        }
      EXPECT_TRUE(reachable) << "hidden under lower-numbered teats";
    }
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 4);
  }
}

TEST_F(ResourceWalk, EveryPictureExistsAndDecodesInItsOwnFormat) {
  int checked = 0;
  for (const auto& name : allNames()) {
    if (!isImage(name)) continue;
    // The base picture must come first, because its size is what the twin is measured against.
    std::vector<std::string> files = {name};
    if (auto twin = hdTwin(name); !twin.empty()) files.push_back(twin);
    int baseW = 0, baseH = 0;
    for (const auto& f : files) {
      SCOPED_TRACE(f);
      const fs::path p = kRes / f;
      ASSERT_TRUE(fs::exists(p)) << "missing";
      SDL_RWops* rw = SDL_RWFromFile(p.c_str(), "rb");
      ASSERT_NE(rw, nullptr);
      // IMG_Load recognises these formats by content, so a JPEG saved as .png would still decode;
      // the signature has to be compared with the extension separately. Both calls leave the
      // stream where it was, so they can share it.
      const bool png = IMG_isPNG(rw), jpg = IMG_isJPG(rw);
      SDL_RWclose(rw);
      if (extOf(f) == ".png") {
        EXPECT_TRUE(png) << "not a PNG file";
      } else {
        EXPECT_TRUE(jpg) << "not a JPEG file";
      }
      Surface s(IMG_Load(p.c_str()));
      ASSERT_NE(s, nullptr) << IMG_GetError();
      EXPECT_GT(s->w, 0);
      if (f == name) {
        baseW = s->w;
        baseH = s->h;
      } else {
        // One pixel of slack allows for rounding: a base 33 wide accepts a twin of 65 to 67.
        EXPECT_NEAR(s->w, 2 * baseW, 1) << "the @2x twin is not twice the width";
        EXPECT_NEAR(s->h, 2 * baseH, 1) << "the @2x twin is not twice the height";
      }
      ++checked;
    }
  }
  // Keeps an empty list of names from passing as a successful walk.
  EXPECT_GT(checked, 0);
}

TEST_F(ResourceWalk, EverySoundExistsAndDecodes) {
  ASSERT_TRUE(audioOpen_) << "no audio device (run with SDL_AUDIODRIVER=dummy): " << SDL_GetError();
  for (const auto& name : allNames()) {
    const auto e = extOf(name);
    if (e != ".wav" && e != ".caf") continue;
    SCOPED_TRACE(name);
    const fs::path p = kRes / name;
    ASSERT_TRUE(fs::exists(p)) << "missing";
    SF_INFO info{};
    SNDFILE* sf = sf_open(p.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_GT(info.frames, 0);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, e == ".wav" ? SF_FORMAT_WAV : SF_FORMAT_CAF);
    // One float per channel of each frame, while the read below counts whole frames: 1000 stereo
    // frames need 2000 floats and must return 1000. A smaller count means the data ends before the
    // header says.
    std::vector<float> pcm(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(sf, pcm.data(), info.frames), info.frames);
    sf_close(sf);
    // Mix_LoadWAV converts to the format of the opened device, so it depends on the audio set up
    // by the fixture. The .caf files are decoded by libsndfile alone.
    if (e == ".wav") {
      Mix_Chunk* c = Mix_LoadWAV(p.c_str());
      EXPECT_NE(c, nullptr) << Mix_GetError();
      if (c) Mix_FreeChunk(c);
    }
  }
}

// A loop that does not start and end at rest clicks at every repeat.
TEST_F(ResourceWalk, MusicLoopsStartAndEndAtRest) {
  std::vector<std::string> loops = {"sounds/intro.wav", "sounds/intro.caf"};
  for (const auto& w : kWorlds) loops.push_back("sounds/" + w + ".wav");
  for (const auto& name : loops) {
    SCOPED_TRACE(name);
    SF_INFO info{};
    SNDFILE* sf = sf_open((kRes / name).c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    std::vector<float> pcm(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(sf, pcm.data(), info.frames);
    sf_close(sf);
    ASSERT_GT(pcm.size(), 2u);
    // Samples are read as floats with full scale at 1, so the limit is one percent of it. The size
    // assertion above also makes front() and back() valid.
    EXPECT_LT(std::fabs(pcm.front()), 0.01f);
    EXPECT_LT(std::fabs(pcm.back()), 0.01f);
    // Whole-number division: at 22050 samples a second, 88200 frames give 4 and pass, while 88199
    // give 3 and fail.
    EXPECT_GE(info.frames / info.samplerate, 4) << "too short to be a music loop";
  }
}

TEST_F(ResourceWalk, ParticleDefinitionsParseAndTheirTexturesDecode) {
  const std::vector<std::string> numeric = {"emitterType",
                                            "maxParticles",
                                            "particleLifespan",
                                            "particleLifespanVariance",
                                            "startColorRed",
                                            "startColorGreen",
                                            "startColorBlue",
                                            "startColorAlpha",
                                            "finishColorRed",
                                            "finishColorGreen",
                                            "finishColorBlue",
                                            "finishColorAlpha",
                                            "startParticleSize",
                                            "finishParticleSize",
                                            "speed",
                                            "speedVariance",
                                            "angle",
                                            "angleVariance",
                                            "gravityx",
                                            "gravityy",
                                            "duration",
                                            "sourcePositionVariancex",
                                            "sourcePositionVariancey",
                                            "radialAcceleration",
                                            "tangentialAcceleration",
                                            "maxRadius",
                                            "minRadius",
                                            "rotatePerSecond",
                                            "blendFuncSource",
                                            "blendFuncDestination",
                                            "rotationStart",
                                            "rotationEnd"};
  for (const char* name : {"milk-splash.json", "doubleScore.json", "coinGlow.json"}) {
    SCOPED_TRACE(name);
    const json d = loadJson(kRes / name);
    ASSERT_TRUE(d.is_object()) << "does not parse";
    // contains must come first, as d is const and may not be indexed by an absent key.
    for (const auto& k : numeric) EXPECT_TRUE(d.contains(k) && d[k].is_number()) << k;
    for (const char* c : {"startColorRed", "startColorAlpha", "finishColorRed", "finishColorAlpha"})
      if (d.contains(c) && d[c].is_number()) {
        EXPECT_GE(d[c].get<double>(), 0.0) << c;
        EXPECT_LE(d[c].get<double>(), 1.0) << c;
      }
    EXPECT_GT(d.value("maxParticles", 0), 0);
    const int type = d.value("emitterType", -1);
    EXPECT_TRUE(type == 0 || type == 1);
    ASSERT_TRUE(d.contains("textureFileName") && d["textureFileName"].is_string());
    // A texture is looked up beside the definition that names it. These three definitions lie in
    // the root, so their folder part is empty.
    const fs::path tex =
        kRes / fs::path(name).parent_path() / d["textureFileName"].get<std::string>();
    Surface s(IMG_Load(tex.c_str()));
    EXPECT_NE(s, nullptr) << "texture " << tex;
  }
}

// The picture must be open over the milk column so the milk and gauge show through, and
// closed elsewhere so the inside of the udder does not show around it.
TEST_F(ResourceWalk, PictureIsOpenOnlyOverTheMilkColumn) {
  for (const auto& a : catalogue()) {
    SCOPED_TRACE(a.value("id", "?"));
    const double height = a.value("height", kBaseHeight);
    for (const char* suffix : {"", "@2x"}) {
      std::string path = a.value("animalBG", "");
      if (*suffix) path = hdTwin(path);
      auto s = loadRgba(kRes / path);
      ASSERT_NE(s, nullptr) << path;
      // Pixels per base unit: 1 for a picture 320 wide, 2 for one 640 wide. The same catalogue
      // numbers thus locate the same spots in both sizes.
      const double k = s->w / 320.0;
      EXPECT_NEAR(s->h, height * k, 1) << "art height";
      // milkX is the right edge and the column extends left from it, cut to the screen. For milkX
      // = 330 and milkWidth = 60 the column runs from 270 to 320, so the samples are taken at 295,
      // or pixel 590 in the twin.
      const double left = std::max(0.0, a.value("milkX", 0.0) - a.value("milkWidth", 0.0));
      const double right = std::min(320.0, a.value("milkX", 0.0));
      const double cx = (left + right) / 2;
      const double milkY = a.value("milkY", 0.0), level = a.value("milkLvL", 0.0);
      // Three points along the column must be fully clear, and the point 30 units past milkY fully
      // opaque. With milkY = 400 and milkLvL = -200 the clear samples lie at 350, 300 and 250 and
      // the opaque one at 430.
      for (double frac : {0.25, 0.5, 0.75}) {
        const double y = milkY + level * frac;
        EXPECT_EQ(alphaAt(s.get(), int(cx * k), int(y * k)), 0) << "window closed at fill " << frac;
      }
      EXPECT_EQ(alphaAt(s.get(), 2, s->h - 3), 255) << "picture open at its corner";
      EXPECT_EQ(alphaAt(s.get(), int(cx * k), int((milkY + 30) * k)), 255)
          << "open below the milk column";
    }
  }
}

// The game's code names most pictures literally; each such name must be one the walk covers,
// so a typo in a scene or a picture the manifest forgot fails here.
TEST(CodeReferences, EveryLiteralResourcePathIsInTheManifest) {
  const auto names = manifest();
  const std::set<std::string> listed(names.begin(), names.end());
  // Matches a whole quoted path, from a known folder to a known extension, and captures it without
  // the quotes. A name joined from pieces at run time does not match.
  const std::regex literal(
      R"re("((?:graphics|animals|sounds|Buttons|bg|frothify)/[^"]+\.(?:png|jpg|wav|caf))")re");
  for (const auto& e : fs::recursive_directory_iterator(fs::path(PAILPOP_SOURCE_DIR) / "app")) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(e.path());
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(src.begin(), src.end(), literal), end; it != end; ++it) {
      const std::string name = (*it)[1];
      EXPECT_TRUE(fs::exists(kRes / name))
          << name << " named in " << e.path().filename() << " is missing";
      // Animal paths need only exist: they come from the catalogue's pattern, so the manifest does
      // not have to list them.
      if (name.rfind("animals/", 0) != 0) {
        EXPECT_TRUE(listed.count(name)) << name << " is not in MANIFEST.txt";
      }
    }
  }
}

TEST(ResourceTree, StaysUnderFortyMegabytes) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(kRes))
    if (e.is_regular_file()) total += e.file_size();
  // The limit is 41,943,040 bytes, counted as file lengths; reaching it exactly already fails.
  EXPECT_LT(total, 40u * 1024 * 1024) << total << " bytes";
}
