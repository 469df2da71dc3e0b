/*
 * Shows the images of the pictures folder as a grid and hands the chosen path, or nothing, to the
 * caller's completion. Opening first settles a picker that is still up, places the sample pictures
 * if due, then lists, sorts and trims the files and makes or reuses a cached thumbnail for each
 * tile. Tiles and the cancel button all end in answer(), which takes the view down before the
 * completion runs. The view pointer doubles as the flag that a picker is open.
 */
#include "PhotoPicker.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "NativeViews.h"
#include "engine/display/Objects.h"

namespace fs = std::filesystem;

namespace engine {

using namespace nativeview;

namespace {

// Goes by the extension alone, in any case, so a damaged file still counts as an image here.
bool isImageFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

PhotoPicker::PhotoPicker(Group& layer, Assets& assets, const ContentArea& content,
                         fs::path pictures, fs::path caches, fs::path samples)
    : layer_(layer),
      assets_(assets),
      content_(content),
      pictures_(std::move(pictures)),
      caches_(std::move(caches)),
      samples_(std::move(samples)) {}

// Does nothing without a samples or caches path. While the samples folder is missing no mark is
// written either, so a later open tries again.
void PhotoPicker::placeSamples() {
  if (samples_.empty() || caches_.empty()) return;
  std::error_code ec;
  const fs::path mark = caches_ / "sample-pictures-placed";
  if (fs::exists(mark, ec) || !fs::is_directory(samples_, ec)) return;
  fs::create_directories(pictures_, ec);
  // The error_code overloads end the loop on a failure instead of throwing; skip_existing keeps a
  // picture of the same name that is already there.
  for (fs::directory_iterator it(samples_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && isImageFile(it->path()))
      fs::copy_file(it->path(), pictures_ / it->path().filename(), fs::copy_options::skip_existing,
                    ec);
  // Once only: pictures the player removes later stay removed.
  fs::create_directories(caches_, ec);
  std::ofstream(mark) << "1\n";
}

// Returns a path relative to the caches folder, because the tile loads it with BaseDir::Caches. An
// empty result makes the caller show the file's name instead.
fs::path PhotoPicker::thumbnail(const fs::path& file, int pixels) {
  if (caches_.empty()) return {};
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return {};
  const auto stamp = fs::last_write_time(file, ec).time_since_epoch().count();
  // Size, write time and pixel size are part of the key, so an edited picture or another tile size
  // gets a new thumbnail rather than a stale one.
  const std::string key = file.string() + "|" + std::to_string(size) + "|" + std::to_string(stamp) +
                          "|" + std::to_string(pixels);
  const fs::path rel =
      fs::path("thumbnails") / (std::to_string(std::hash<std::string>{}(key)) + ".png");
  const fs::path out = caches_ / rel;
  if (fs::exists(out, ec)) return rel;
  using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
  // The unique_ptrs free the surfaces on every early return below.
  Surface src(IMG_Load(file.c_str()), &SDL_FreeSurface);
  if (!src || src->w <= 0 || src->h <= 0) return {};
  Surface rgba(SDL_ConvertSurfaceFormat(src.get(), SDL_PIXELFORMAT_ARGB8888, 0), &SDL_FreeSurface);
  Surface thumb(SDL_CreateRGBSurfaceWithFormat(0, pixels, pixels, 32, SDL_PIXELFORMAT_ARGB8888),
                &SDL_FreeSurface);
  if (!rgba || !thumb) return {};
  // The middle square of the picture, as a phone's library shows it.
  const int side = std::min(rgba->w, rgba->h);
  // A 400 x 300 picture gives side 300 and a source square starting at (50, 0), cutting 50 pixels
  // from the left and right.
  SDL_Rect from{(rgba->w - side) / 2, (rgba->h - side) / 2, side, side};
  // Copies the pixels with their alpha; blending would mix them with the empty target instead.
  SDL_SetSurfaceBlendMode(rgba.get(), SDL_BLENDMODE_NONE);
  if (SDL_BlitScaled(rgba.get(), &from, thumb.get(), nullptr) != 0) return {};
  fs::create_directories(out.parent_path(), ec);
  if (IMG_SavePNG(thumb.get(), out.c_str()) != 0) return {};
  return rel;
}

void PhotoPicker::open(const std::string& source, PhotoDone done, Owner owner) {
  if (done && !expectsOwner(owner, source == "camera" ? "camera" : "photo picker")) return;
  // The earlier completion gets its empty answer before any state of the new picker is set, so the
  // two never mix.
  if (view_) answer(source_, std::nullopt);
  source_ = source;
  done_ = {std::move(done), std::move(owner)};
  placeSamples();
  auto& g = layer_.add<Group>();
  g.name = source == "camera" ? "camera" : "photoPicker";
  view_ = &g;
  addShade(g, content_, {30, 30, 34, 255});
  const double cx = content_.width / 2;
  addText(g, assets_, source == "camera" ? "Camera" : "Photos", 20, cx, 16, 0, {255, 255, 255, 255},
          "Helvetica-Bold");
  std::vector<fs::path> files;
  std::error_code ec;
  // A folder that cannot be read leaves the list empty, which leads to the hint below rather than
  // an error.
  for (fs::directory_iterator it(pictures_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && isImageFile(it->path())) files.push_back(it->path());
  // Directory order is unspecified; sorting keeps the tiles in a stable order and decides which
  // files survive the trim.
  std::sort(files.begin(), files.end());
  // Three to a row, as many rows as fit above the cancel button.
  const double gap = 6, top = 52, cancelTop = content_.height - 56;
  const double tile = (content_.width - 4 * gap) / 3;
  // For a 320 x 480 content area a tile is (320 - 24) / 3 = 98.67 wide and 366 / 104.67 gives 3
  // rows, so 9 files at most. One row is kept however low the screen is.
  const int rows = std::max(1, static_cast<int>((cancelTop - top - gap) / (tile + gap)));
  const auto fitting = 3 * static_cast<std::size_t>(rows);
  if (files.size() > fitting) files.resize(fitting);
  if (files.empty()) {
    const std::string folder = pictures_.filename().string();
    const std::string parent = pictures_.parent_path().filename().string();
    addText(g, assets_,
            "No pictures yet. Put JPEG or PNG photos in the \"" + folder + "\" folder" +
                (parent.empty() ? std::string() : " in your " + parent + " folder") +
                ", then open this again.",
            15, cx, top + 20, content_.width - 40, {220, 220, 220, 255});
  }
  // Thumbnails are made in device pixels so that they stay sharp: a 98.67 tile at scale 2 becomes
  // 197 pixels.
  const int pixels = std::max(1, static_cast<int>(std::lround(tile * content_.pixelScale)));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path f = files[i];
    const std::size_t row = i / 3, column = i % 3;  // three to a row
    const double x = gap + column * (tile + gap), y = top + row * (tile + gap);
    const fs::path thumb = thumbnail(f, pixels);
    if (thumb.empty()) {
      // Not readable as a picture: its name, so it can still be chosen (and refused later).
      addButton(g, assets_, "photoPicker.file", f.filename().string(), x, y, tile, tile,
                [this, source, f] { answer(source, f); });
      continue;
    }
    auto& b = g.add<Group>();
    b.name = "photoPicker.file";
    auto& img = b.add<Image>(
        assets_,
        ImageOptions{
            .path = thumb.string(), .base = BaseDir::Caches, .width = tile, .height = tile});
    img.setReferencePoint(RefPoint::TopLeft);
    img.x = x;
    img.y = y;
    b.addTouchListener([this, &b, source, f](const TouchEvent& ev) {
      if (ev.phase == TouchPhase::Ended && b.hitTest(ev.pos)) answer(source, f);
      return true;
    });
  }
  addButton(g, assets_, "photoPicker.cancel", "Cancel", 20, cancelTop, content_.width - 40, 40,
            [this, source] { answer(source, std::nullopt); });
}

void PhotoPicker::close() {
  if (view_) view_->removeSelf();
  view_ = nullptr;
}

// The source must match the open one, so an answer meant for the camera cannot settle the library
// picker.
bool PhotoPicker::answer(const std::string& source, std::optional<fs::path> file) {
  if (!view_ || source != source_) return false;
  // The completion is moved out and the view closed before the call, so it may open another picker
  // without its new state being wiped afterwards.
  auto done = std::move(done_);
  done_ = nullptr;
  close();
  if (done) done(std::move(file));
  return true;
}

}  // namespace engine
