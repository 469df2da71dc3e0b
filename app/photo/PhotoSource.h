#pragma once
// Turning a picked or taken file into the feature's photo, shared by the home and camera
// scenes: the file is checked, shown scaled to the stage width on the content centre and
// written to the documents folder as the photo later scenes load.
#include <filesystem>

namespace engine {
class Group;
class Image;
}  // namespace engine

namespace app {
struct App;
}

namespace app::photo {

// Vertical correction for a screen whose content scale differs across and down; 1 otherwise.
double verticalCorrection(App& app);

// Adds the scaled photo to `parent`, sets photoWidth and photoHeight and writes photoFileName.
// A file that is not a picture, is too large or cannot be written gets an alert instead; then
// nothing is added, nothing changes and the earlier photo file stays as it was.
// `index` is where in `parent` the photo goes (-1: on top).
engine::Image* acceptPhoto(App& app, engine::Group& parent, const std::filesystem::path& file,
                           int index = -1);

}  // namespace app::photo
