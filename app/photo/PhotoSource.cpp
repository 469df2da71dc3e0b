#include "app/photo/PhotoSource.h"

#include <cmath>
#include <memory>

#include "app/core/App.h"
#include "app/photo/PhotoFile.h"
#include "app/photo/Utils.h"
#include "app/ui/Ui.h"
#include "engine/core/Capture.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "engine/storage/Storage.h"

namespace app::photo {
namespace {

void photoAlert(App& app, const std::string& key, const std::string& fallback) {
  app.rt.native().showAlert({.title = trOr(app, "photo_problem", "Photo"),
                             .message = trOr(app, key, fallback),
                             .buttons = {tr(app, "ok")}});
}

}  // namespace

double verticalCorrection(App& app) {
  const auto m = getDeviceMetrics(app.rt);
  // Multiplied before dividing, so equal scales give exactly 1 instead of a rounding step off.
  const double across = std::floor(m.fullWidth * m.pixelHeight / m.pixelWidth);
  // The floor absorbs the rounding up in the metrics: 320 by 569 units at 720 by 1281 pixels gives
  // 569.33, so 569 and a correction of 1. Zero sizes give NaN, which fails the test and also
  // yields 1.
  return across > 0 ? m.fullHeight / across : 1;
}

engine::Image* acceptPhoto(App& app, engine::Group& parent, const std::filesystem::path& file,
                           int index) {
  auto& rt = app.rt;
  const auto check = checkPhotoFile(file);
  if (check.problem == PhotoProblem::NotAPicture) {
    photoAlert(app, "photo_unreadable", "This file is not a picture that can be opened.");
    return nullptr;
  }
  if (check.problem == PhotoProblem::TooLarge) {
    photoAlert(app, "photo_too_large", "This picture is too large. Please choose a smaller one.");
    return nullptr;
  }
  const auto& c = rt.content();
  const double s = c.width / check.size.width;
  const double f = verticalCorrection(app);
  // Fitted to the screen's width, a very tall and narrow picture would be far taller than any
  // picture the game can hold; choosing it again cannot help.
  if (check.size.height * s * f * c.pixelScale > kMaxPhotoSide) {
    photoAlert(app, "photo_too_large", "This picture is too large. Please choose a smaller one.");
    return nullptr;
  }
  auto image = std::make_unique<engine::Image>(
      rt.assets(), engine::ImageOptions{.path = std::filesystem::absolute(file).string(),
                                        .width = check.size.width * s,
                                        .height = check.size.height * s * f});
  // A header can be sound while the picture behind it is cut short.
  if (image->isPlaceholder()) {
    photoAlert(app, "photo_unreadable", "This file is not a picture that can be opened.");
    return nullptr;
  }
  image->name = "photo";
  image->x = c.width / 2;
  image->y = c.height / 2;
  const auto target =
      rt.storage().pathFor(app.photoSession.photoFileName, engine::BaseDir::Documents);
  if (!engine::saveJpeg(rt, *image, target)) {
    photoAlert(app, "photo_not_saved", "The photo could not be saved. Please try again.");
    return nullptr;
  }
  app.photoSession.photoWidth = image->width();
  app.photoSession.photoHeight = image->height();
  return &parent.insert(std::move(image), index);
}

}  // namespace app::photo
