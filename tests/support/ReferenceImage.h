#pragma once
// Screens compared with reference pictures kept in the tree, within a tolerance: a pixel counts
// as different when one of its channels is off by more than `channel`, and the screen fails
// when more than `fraction` of its pixels differ (or its size does). Small differences in
// resampling or glyph edges pass; a missing or misplaced picture does not.
//
// With PAILPOP_UPDATE_REFERENCES=1 in the environment the actual screen is written over the
// reference instead (tools/update-references.sh); look at the new pictures before committing.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/core/Runtime.h"

namespace test {

struct ImageTolerance {
  int channel = 16;         // of 255, per channel
  double fraction = 0.002;  // of all pixels
};

namespace detail {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

inline Surface loadRgba(const std::filesystem::path& png) {
  Surface raw(IMG_Load(png.c_str()), &SDL_FreeSurface);
  if (!raw) return {nullptr, &SDL_FreeSurface};
  return {SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ABGR8888, 0), &SDL_FreeSurface};
}

inline const std::uint8_t* pixel(const SDL_Surface& s, int x, int y) {
  return static_cast<const std::uint8_t*>(s.pixels) + y * s.pitch + x * 4;
}

}  // namespace detail

// Where the reference pictures live: tests/app/reference/<name>.png in the source tree.
inline std::filesystem::path referencePath(const std::string& name) {
  return std::filesystem::path(PAILPOP_SOURCE_DIR) / "tests/app/reference" / (name + ".png");
}

// The PNG at `actual` against the reference `name`. On a failure the actual picture and a map
// of the differing pixels (red) are left in the temporary folder, and the message says where.
inline ::testing::AssertionResult matchesReference(const std::filesystem::path& actual,
                                                   const std::string& name,
                                                   ImageTolerance tol = {}) {
  namespace fs = std::filesystem;
  const fs::path ref = referencePath(name);
  const char* update = std::getenv("PAILPOP_UPDATE_REFERENCES");
  if (update && *update && std::string(update) != "0") {
    std::error_code ec;
    fs::create_directories(ref.parent_path(), ec);
    fs::copy_file(actual, ref, fs::copy_options::overwrite_existing, ec);
    if (ec)
      return ::testing::AssertionFailure() << "could not write " << ref << ": " << ec.message();
    std::cout << "reference written: " << ref << "\n";
    return ::testing::AssertionSuccess();
  }
  const detail::Surface got = detail::loadRgba(actual);
  if (!got)
    return ::testing::AssertionFailure() << "cannot read " << actual << ": " << IMG_GetError();
  const detail::Surface want = detail::loadRgba(ref);
  if (!want)
    return ::testing::AssertionFailure()
           << "no reference picture " << ref
           << " (made with tools/update-references.sh): " << IMG_GetError();
  if (got->w != want->w || got->h != want->h)
    return ::testing::AssertionFailure() << name << ": " << got->w << "x" << got->h
                                         << " against a reference of " << want->w << "x" << want->h;

  detail::Surface diff(
      SDL_CreateRGBSurfaceWithFormat(0, got->w, got->h, 32, SDL_PIXELFORMAT_ABGR8888),
      &SDL_FreeSurface);
  std::size_t differing = 0;
  int worst = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < got->h; ++y)
    for (int x = 0; x < got->w; ++x) {
      const std::uint8_t* a = detail::pixel(*got, x, y);
      const std::uint8_t* b = detail::pixel(*want, x, y);
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
      auto* out = static_cast<std::uint8_t*>(diff->pixels) + y * diff->pitch + x * 4;
      if (d > tol.channel) {
        if (!differing) firstX = x, firstY = y;
        ++differing;
        out[0] = 255, out[1] = 0, out[2] = 0, out[3] = 255;
      } else {
        // The reference, faded, so the red marks stand out where they are.
        out[0] = b[0] / 3 + 170, out[1] = b[1] / 3 + 170, out[2] = b[2] / 3 + 170, out[3] = 255;
      }
      worst = std::max(worst, d);
    }
  const double share = double(differing) / (double(got->w) * got->h);
  if (share <= tol.fraction) return ::testing::AssertionSuccess();

  std::error_code ec;
  const fs::path keep = fs::temp_directory_path() / "pailpop-reference-failures";
  fs::create_directories(keep, ec);
  fs::copy_file(actual, keep / (name + "-actual.png"), fs::copy_options::overwrite_existing, ec);
  IMG_SavePNG(diff.get(), (keep / (name + "-diff.png")).c_str());
  std::ostringstream msg;
  msg << name << ": " << differing << " pixels (" << share * 100 << "%, allowed "
      << tol.fraction * 100 << "%) differ by more than " << tol.channel << ", at most by " << worst
      << "; the first at " << firstX << "," << firstY << ". Actual and difference in " << keep;
  return ::testing::AssertionFailure() << msg.str();
}

// The screens the look tests draw at: the smallest phone and a tall one.
struct ReferenceScreen {
  const char* name;
  int pixelWidth, pixelHeight;
};
inline constexpr ReferenceScreen kReferenceScreens[] = {{"phone", 320, 480},
                                                        {"android-fhd", 1080, 1920}};

// What the runtime shows now, written under `dir`, against the reference `name`.
inline ::testing::AssertionResult screenMatchesReference(engine::Runtime& rt,
                                                         const std::filesystem::path& dir,
                                                         const std::string& name) {
  const auto png = dir / (name + ".png");
  if (!rt.screenshot(png)) return ::testing::AssertionFailure() << "no screenshot for " << name;
  return matchesReference(png, name);
}

}  // namespace test
