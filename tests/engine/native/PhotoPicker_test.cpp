// The photo library picker and the camera over the pictures folder.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/native/Native.h"
#include "support/Runtime.h"
#include "support/TempDir.h"

using namespace engine;

namespace {

using PhotoPickerTest = test::HeadlessTest;

// Every shown object of that name under `root`, front-most last.
void collectShown(DisplayObject& root, const std::string& name, std::vector<DisplayObject*>& out) {
  if (!root.isVisible || root.isRemoved()) return;
  if (root.name == name) out.push_back(&root);
  if (auto* g = dynamic_cast<Group*>(&root))
    for (std::size_t i = 0; i < g->numChildren(); ++i) collectShown(g->child(i), name, out);
}

std::vector<const Text*> textsShownUnder(DisplayObject& root) {
  std::vector<const Text*> out;
  std::function<void(DisplayObject&)> walk = [&](DisplayObject& o) {
    if (!o.isVisible || o.isRemoved()) return;
    if (auto* t = dynamic_cast<const Text*>(&o)) out.push_back(t);
    if (auto* g = dynamic_cast<Group*>(&o))
      for (std::size_t i = 0; i < g->numChildren(); ++i) walk(g->child(i));
  };
  walk(root);
  return out;
}

TEST_F(PhotoPickerTest, PickerOffersThePicturesFolderAndCancelReportsNothing) {
  const auto pic = rt->storage().dirs().pictures / "beach.jpg";
  std::ofstream(pic) << "not really a jpeg";
  std::vector<std::string> got;
  LifeToken life;
  auto record = [&](std::optional<std::filesystem::path> p) {
    got.push_back(p ? p->filename().string() : "none");
  };
  rt->native().pickPhoto(record, life.owner());
  // The first tile in the grid's order (sample pictures may follow it).
  std::vector<DisplayObject*> tiles;
  collectShown(rt->root(), "photoPicker.file", tiles);
  ASSERT_FALSE(tiles.empty());
  const Rect b = tiles.front()->contentBounds();
  rt->input().touch(TouchPhase::Began, 1, {b.x + b.w / 2, b.y + b.h / 2});
  rt->input().touch(TouchPhase::Ended, 1, {b.x + b.w / 2, b.y + b.h / 2});
  rt->native().takePhoto(record, life.owner());
  tapOn("photoPicker.cancel");
  EXPECT_EQ(got, (std::vector<std::string>{"beach.jpg", "none"}));
}

// The simulator's picker: the game's sample pictures put in the pictures folder the first time
// it opens (and only then), a grid of small thumbnails made in the caches folder, a tap on one
// choosing its file, and a sentence rather than a path for an empty folder.
TEST(PhotoPickerGrid, SamplesOnFirstUseThumbnailsAndASentenceForAnEmptyFolder) {
  test::TempDir tmp{"picker"};
  const auto samples = tmp.path() / "res" / "sample-pictures";
  std::filesystem::create_directories(samples);
  SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(pic, nullptr, SDL_MapRGB(pic->format, 200, 40, 40));
  ASSERT_EQ(IMG_SavePNG(pic, (samples / "sample-red.png").c_str()), 0);
  SDL_FreeSurface(pic);
  RuntimeOptions o;
  o.device.pixelWidth = 640;
  o.device.pixelHeight = 960;
  o.headless = true;
  o.isSimulator = true;
  o.resources = tmp.path() / "res";
  o.documents = tmp.path() / "home";
  Runtime rt(o);
  const auto& dirs = rt.storage().dirs();

  std::vector<std::string> got;
  LifeToken life;
  auto record = [&](std::optional<std::filesystem::path> p) {
    got.push_back(p ? p->string() : "none");
  };
  rt.native().pickPhoto(record, life.owner());
  EXPECT_TRUE(std::filesystem::exists(dirs.pictures / "sample-red.png"));
  std::vector<DisplayObject*> tiles;
  collectShown(rt.root(), "photoPicker.file", tiles);
  ASSERT_EQ(tiles.size(), 1u);
  auto* thumb = dynamic_cast<Image*>(&dynamic_cast<Group*>(tiles[0])->child(0));
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->options().base, BaseDir::Caches);
  // Small: the tile's size on screen in pixels, not the photo's 800 by 600.
  SDL_Surface* small = IMG_Load((dirs.caches / thumb->options().path).c_str());
  ASSERT_NE(small, nullptr);
  EXPECT_NEAR(small->w, thumb->options().width * rt.content().pixelScale, 1);
  EXPECT_EQ(small->w, small->h);
  SDL_FreeSurface(small);
  ASSERT_TRUE(test::tapOn(rt, "photoPicker.file"));
  EXPECT_EQ(got, (std::vector<std::string>{(dirs.pictures / "sample-red.png").string()}));

  // Emptied by the player: the samples do not come back, and the picker says where to put
  // pictures without showing a path.
  std::filesystem::remove(dirs.pictures / "sample-red.png");
  rt.native().pickPhoto(record, life.owner());
  tiles.clear();
  collectShown(rt.root(), "photoPicker.file", tiles);
  EXPECT_TRUE(tiles.empty());
  bool said = false;
  for (const Text* t : textsShownUnder(rt.root())) {
    if (t->text().find("No pictures yet") == std::string::npos) continue;
    said = true;
    EXPECT_EQ(t->text().find('/'), std::string::npos) << t->text();
  }
  EXPECT_TRUE(said);
  ASSERT_TRUE(test::tapOn(rt, "photoPicker.cancel"));
}

}  // namespace
