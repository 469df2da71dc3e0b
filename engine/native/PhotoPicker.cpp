/*
 * Lists the image files of one folder as buttons and hands the tapped path, or nothing after
 * Cancel, to a completion. open() builds the view, and its buttons call answer(), which takes the
 * view down and then runs the completion. A non-null view_ means that a picker is open; source_
 * tells which one.
 */
#include "engine/native/PhotoPicker.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "engine/native/NativeViews.h"

namespace fs = std::filesystem;

namespace engine {

using namespace nativeview;

namespace {

bool isImageFile(const fs::path& p) {
  std::string ext = p.extension().string();
  // Lower-cased first, so "A.JPG" counts too; the unsigned char parameter keeps std::tolower from
  // getting a negative value.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

PhotoPicker::PhotoPicker(Group& layer, Assets& assets, const ContentArea& content,
                         fs::path pictures)
    : layer_(layer), assets_(assets), content_(content), pictures_(std::move(pictures)) {}

void PhotoPicker::open(const std::string& source, PhotoDone done, LifeToken::Watch owner) {
  if (done && !expectsOwner(owner, source == "camera" ? "camera" : "photo picker")) return;
  // The earlier completion has to be answered before source_ and done_ are overwritten below.
  if (view_) answer(source_, std::nullopt);
  source_ = source;
  done_ = {std::move(done), std::move(owner)};
  auto& g = layer_.add<Group>();
  g.name = source == "camera" ? "camera" : "photoPicker";
  view_ = &g;
  addShade(g, content_, {30, 30, 34, 255});
  const double cx = content_.width / 2;
  addText(g, assets_, source == "camera" ? "Camera" : "Photos", 20, cx, 16, 0, {255, 255, 255, 255},
          "Helvetica-Bold");
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error_code forms a missing folder ends the loop instead of throwing, and the list
  // stays empty.
  for (fs::directory_iterator it(pictures_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && isImageFile(it->path())) files.push_back(it->path());
  // Directory order is unspecified, so sorting before the cut makes it predictable which eight
  // files are kept.
  std::sort(files.begin(), files.end());
  if (files.size() > 8) files.resize(8);
  double y = 56;
  if (files.empty()) {
    addText(g, assets_, "No pictures in " + pictures_.string(), 13, cx, y, content_.width - 40,
            {200, 200, 200, 255});
    y += 40;
  }
  for (const auto& f : files) {
    addButton(g, assets_, "photoPicker.file", f.filename().string(), 20, y, content_.width - 40, 34,
              [this, source, f] { answer(source, f); });
    y += 40;
  }
  addButton(g, assets_, "photoPicker.cancel", "Cancel", 20, content_.height - 56,
            content_.width - 40, 40, [this, source] { answer(source, std::nullopt); });
}

void PhotoPicker::close() {
  if (view_) view_->removeSelf();
  view_ = nullptr;
}

bool PhotoPicker::answer(const std::string& source, std::optional<fs::path> file) {
  if (!view_ || source != source_) return false;
  // The completion is moved out and the view closed before it runs, so it can open a picker again.
  auto done = std::move(done_);
  done_ = nullptr;
  close();
  if (done) done(std::move(file));
  return true;
}

}  // namespace engine
