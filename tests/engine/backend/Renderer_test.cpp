// Drawing on the real headless software renderer, checked by reading pixels back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "display_fixture.h"
#include "engine/backend/RenderContext.h"

namespace engine {
namespace {

using namespace engine::testing;

// An empty stage still gives a full frame in the fixture's default size, one pixel per content
// unit, cleared to black.
TEST(DisplayRender, RendererStartsHeadless) {
  DisplayFixture f;
  ASSERT_TRUE(f.renderer().ok()) << f.renderer().error();
  const Pixels px = f.frame();
  EXPECT_EQ(px.width, 320);
  EXPECT_EQ(px.height, 480);
  EXPECT_TRUE(near(px.at(10, 10), kBlack));
}

TEST(DisplayRender, ShapesLandWhereTheirBoundsSay) {
  DisplayFixture f;
  auto& r = f.stage().add<RectShape>(40, 20, ShapeStyle{.fill = kRed});
  // Pinned by its corner, the rectangle covers 100 to 140 across and 200 to 220 down. The checks
  // sit a pixel or two inside and outside those edges.
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = 100;
  r.y = 200;
  // A circle is placed by its centre, so its box runs from 40 to 60. The point (41, 41) is about
  // 12.7 from the centre, beyond the radius of 10.
  auto& c = f.stage().add<Circle>(10, ShapeStyle{.fill = kGreen});
  c.x = 50;
  c.y = 50;
  const Pixels px = f.frame();
  EXPECT_TRUE(near(f.at(px, 101, 201), kRed));
  EXPECT_TRUE(near(f.at(px, 138, 218), kRed));
  EXPECT_TRUE(near(f.at(px, 99, 201), kBlack));
  EXPECT_TRUE(near(f.at(px, 141, 210), kBlack));
  EXPECT_TRUE(near(f.at(px, 50, 50), kGreen));
  EXPECT_TRUE(near(f.at(px, 41, 41), kBlack));  // the circle's box corner stays empty
}

TEST(DisplayRender, RotationTurnsClockwiseAboutTheReferencePoint) {
  DisplayFixture f;
  // A 60 x 10 bar centred at (160, 240), turned a quarter: it now stands upright.
  auto& bar = f.stage().add<RectShape>(60, 10, ShapeStyle{.fill = kWhite});
  bar.x = 160;
  bar.y = 240;
  bar.rotation = 90;
  Pixels px = f.frame();
  // Upright, the bar covers 155 to 165 across and 210 to 270 down. The black point at (185, 240)
  // would be white if it had not turned.
  EXPECT_TRUE(near(f.at(px, 160, 215), kWhite));
  EXPECT_TRUE(near(f.at(px, 185, 240), kBlack));
  // Pinned by its left end, it swings down from there.
  bar.setReferencePoint(RefPoint::CenterLeft);
  bar.rotation = 90;
  bar.x = 100;
  bar.y = 100;
  px = f.frame();
  // Hanging from its pin at (100, 100), the bar reaches down to 160. Turned the other way it would
  // cover (100, 90) instead.
  EXPECT_TRUE(near(f.at(px, 100, 150), kWhite));
  EXPECT_TRUE(near(f.at(px, 100, 90), kBlack));
}

TEST(DisplayRender, ImagesTurnAndMirror) {
  // A 40 x 40 picture, red on its left half and blue on its right, centred at (160, 240).
  struct Case {
    const char* name;
    double rotation, xScale, yScale;
    // Where each colour must appear, in content units, about ten from the centre.
    Point red, blue;
  };
  // A clockwise quarter turn carries the left half to the top, so red moves from (150, 240) to
  // (160, 230). An eighth turn moves it about 7 along both axes. Stretching in y happens before
  // the turn and so widens the picture across the screen, leaving the same points valid. Flipping
  // in y alone does not exchange left and right.
  const Case cases[] = {
      {"as is", 0, 1, 1, {150, 240}, {170, 240}},
      {"mirrored", 0, -1, 1, {170, 240}, {150, 240}},
      {"half turn", 180, 1, 1, {170, 240}, {150, 240}},
      {"quarter turn", 90, 1, 1, {160, 230}, {160, 250}},
      {"quarter turn, stretched", 90, 1, 2, {160, 230}, {160, 250}},
      {"eighth turn", 45, 1, 1, {153, 233}, {167, 247}},
      {"upside down", 0, 1, -1, {150, 240}, {170, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so no picture from an earlier one is left on the stage.
    DisplayFixture f;
    writePng(f.resource("halves.png"), 40, 40, kRed, kBlue);
    auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "halves.png"});
    img.x = 160;
    img.y = 240;
    img.rotation = c.rotation;
    img.xScale = c.xScale;
    img.yScale = c.yScale;
    const Pixels px = f.frame();
    EXPECT_TRUE(near(f.at(px, c.red.x, c.red.y), kRed))
        << ::testing::PrintToString(f.at(px, c.red.x, c.red.y));
    EXPECT_TRUE(near(f.at(px, c.blue.x, c.blue.y), kBlue))
        << ::testing::PrintToString(f.at(px, c.blue.x, c.blue.y));
  }
}

// Enlarged a thousand times and turned, a picture is sampled only where it lands on the screen,
// from its own pixels: no copy of it at its drawn size (that would be gigabytes).
TEST(DisplayRender, TurnedPictureFarLargerThanTheScreenCostsOnlyTheScreen) {
  DisplayFixture f;
  writePng(f.resource("halves.png"), 40, 40, kRed, kBlue);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "halves.png"});
  // Its red half over the whole screen, the line where it turns blue 5000 pixels to the right
  // (a pixel of it is 1000 of the screen's, so the colours blend over a thousand pixels).
  img.x = 5160;
  img.y = 240;
  img.rotation = 30;
  img.xScale = img.yScale = 1000;
  const Pixels px = f.frame();
  for (const Point p : {Point{2, 2}, Point{318, 478}, Point{160, 240}})
    EXPECT_TRUE(near(f.at(px, p.x, p.y), kRed)) << ::testing::PrintToString(f.at(px, p.x, p.y));
  img.x = -4840;  // and its blue half
  const Pixels px2 = f.frame();
  EXPECT_TRUE(near(f.at(px2, 160, 240), kBlue));
  const RenderStats st = f.renderer().stats();
  EXPECT_LE(st.turnedPixels, std::uint64_t{2} * 320 * 480);
  EXPECT_GT(st.turnedPixels, 0u);
  EXPECT_LT(st.pictureBytes, std::size_t{1} << 20);
}

TEST(DisplayRender, TurnedImagesKeepTheirAlphaAndTint) {
  DisplayFixture f;
  writePng(f.resource("w.png"), 40, 40, kWhite);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "w.png"});
  img.x = 160;
  img.y = 240;
  img.rotation = 30;  // drawn as triangles rather than blitted
  img.alpha = 0.5;
  img.tint = {255, 0, 0, 255};
  // White tinted red gives 255, 0, 0, and half alpha over black brings that to about 128. The
  // tolerance of 6 absorbs rounding in the blend.
  EXPECT_TRUE(near(f.at(f.frame(), 160, 240), {128, 0, 0, 255}, 6));
}

TEST(DisplayRender, AlphaMultipliesDownTheTree) {
  DisplayFixture f;
  auto& g = f.stage().add<Group>();
  g.alpha = 0.5;
  auto& r = g.add<RectShape>(100, 100, ShapeStyle{.fill = kWhite});
  r.x = 160;
  r.y = 240;
  r.alpha = 0.5;
  Pixels px = f.frame();
  // 0.5 for the group times 0.5 for the shape is a quarter of white, about 64.
  EXPECT_TRUE(near(f.at(px, 160, 240), {64, 64, 64, 255}, 6))
      << ::testing::PrintToString(f.at(px, 160, 240));
  g.alpha = 0;
  px = f.frame();
  EXPECT_TRUE(near(f.at(px, 160, 240), kBlack));
  // Full alpha again, so the black read next can only come from isVisible.
  g.alpha = 1;
  g.isVisible = false;
  px = f.frame();
  EXPECT_TRUE(near(f.at(px, 160, 240), kBlack));
}

TEST(DisplayRender, StackingOrderDecidesWhatIsOnTop) {
  DisplayFixture f;
  auto& a = f.stage().add<RectShape>(50, 50, ShapeStyle{.fill = kRed});
  auto& b = f.stage().add<RectShape>(50, 50, ShapeStyle{.fill = kBlue});
  a.x = b.x = 100;
  a.y = b.y = 100;
  // Of two siblings in the same place, the one added later lies on top.
  EXPECT_TRUE(near(f.at(f.frame(), 100, 100), kBlue));
  a.toFront();
  EXPECT_TRUE(near(f.at(f.frame(), 100, 100), kRed));
}

TEST(DisplayRender, HighResolutionFileChosenAtScaleTwo) {
  struct Case {
    int w, h;
    Color want;
  };
  // The plain file is red and the @2x file green, so the colour tells which one was loaded. At 320
  // pixels wide the plain one is right; both 640-wide screens need the larger one, the taller
  // screen included.
  for (const Case& c : {Case{320, 480, kRed}, Case{640, 960, kGreen}, Case{640, 1136, kGreen}}) {
    SCOPED_TRACE(c.w);
    DisplayFixture f(c.w, c.h);
    writePng(f.resource("graphics/tile.png"), 20, 20, kRed);
    writePng(f.resource("graphics/tile@2x.png"), 40, 40, kGreen);
    auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/tile.png"});
    img.x = 100;
    img.y = 100;
    // Either file is 20 x 20 content units.
    EXPECT_DOUBLE_EQ(img.width(), 20);
    const Pixels px = f.frame();
    EXPECT_TRUE(near(f.at(px, 100, 100), c.want));
    // Just inside the corner of the 90 to 110 square; the next check lies just outside it.
    // Together they show that the drawn size is 20 units, not 40.
    EXPECT_TRUE(near(f.at(px, 91, 91), c.want));
    EXPECT_TRUE(near(f.at(px, 111, 100), kBlack));
  }
}

TEST(DisplayRender, ContentUnitsScaleToDevicePixels) {
  // A tablet: content 384 x 512 at two pixels per unit.
  DisplayFixture f(768, 1024);
  ASSERT_DOUBLE_EQ(f.content().pixelScale, 2);
  auto& r = f.stage().add<RectShape>(10, 10, ShapeStyle{.fill = kRed});
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = 300;
  r.y = 0;
  const Pixels px = f.frame();
  // Content 300 to 310 becomes pixels 600 to 620. These checks use px.at, which takes device
  // pixels, while f.at takes content units.
  EXPECT_TRUE(near(px.at(601, 1), kRed));
  EXPECT_TRUE(near(px.at(619, 19), kRed));
  EXPECT_TRUE(near(px.at(621, 1), kBlack));
  // The way back halves the position: pixel (610, 20) is content (305, 10).
  const Point c = f.renderer().windowToContent(610, 20);
  EXPECT_NEAR(c.x, 305, 1e-9);
  EXPECT_NEAR(c.y, 10, 1e-9);
}

TEST(DisplayRender, MissingImageIsReportedOnceAndDrawnAsAChecker) {
  DisplayFixture f;
  // Three images ask for the same missing file, and it is drawn twice below; still only one
  // console line may appear.
  for (int i = 0; i < 3; ++i) {
    auto& img = f.stage().add<Image>(
        f.assets(), ImageOptions{.path = "graphics/nope.png", .width = 64, .height = 64});
    img.x = 160;
    img.y = 240;
  }
  const Pixels px = f.frame();
  f.frame();
  EXPECT_EQ(f.consoleLinesWith("graphics/nope.png"), 1u);
  // The search runs just inside the 64 x 64 picture and asks only that both colours occur, so the
  // size of the checks is free to change.
  bool magenta = false, grey = false;
  for (int y = 210; y < 270; ++y)
    for (int x = 130; x < 190; ++x) {
      magenta |= near(px.at(x, y), {255, 0, 255, 255});
      grey |= near(px.at(x, y), {128, 128, 128, 255});
    }
  EXPECT_TRUE(magenta && grey);
}

TEST(DisplayRender, UndecodableImageIsAPlaceholderToo) {
  DisplayFixture f;
  std::filesystem::create_directories(f.resource("graphics"));
  Storage::writeFileAtomic(f.resource("graphics/broken.png"), "not a picture");
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/broken.png"});
  // Known as soon as the image is made, before a frame is drawn. The file is there but cannot be
  // decoded, and that is treated like a missing one.
  EXPECT_TRUE(img.isPlaceholder());
  EXPECT_EQ(f.consoleLinesWith("graphics/broken.png"), 1u);
  f.frame();
}

TEST(DisplayRender, ImagesAreLoadedOncePerFile) {
  DisplayFixture f;
  writePng(f.resource("a.png"), 8, 8, kRed);
  // Ten widths from 8 to 17 for one file: the loaded picture is shared by file, not by the size it
  // is shown at.
  for (int i = 0; i < 10; ++i)
    f.stage().add<Image>(f.assets(), ImageOptions{.path = "a.png", .width = 8.0 + i, .height = 8});
  for (int i = 0; i < 5; ++i) f.frame();
  EXPECT_EQ(f.renderer().stats().imageLoads, 1u);
}

TEST(DisplayRender, InvalidatedImageIsReadAgain) {
  DisplayFixture f;
  writePng(f.dirs().documents / "capture.png", 10, 10, kRed);
  auto& img = f.stage().add<Image>(f.assets(),
                                   ImageOptions{.path = "capture.png", .base = BaseDir::Documents});
  img.x = 50;
  img.y = 50;
  EXPECT_TRUE(near(f.at(f.frame(), 50, 50), kRed));
  // The new picture differs in width as well as colour, so both the size and the pixels show
  // whether it was read again.
  writePng(f.dirs().documents / "capture.png", 30, 10, kBlue);
  img.invalidate();
  // The new size is available straight after invalidate(), without waiting for a frame.
  EXPECT_DOUBLE_EQ(img.width(), 30);
  EXPECT_TRUE(near(f.at(f.frame(), 50, 50), kBlue));
}

TEST(DisplayRender, DocumentsRewrittenOrArrivingLaterAreReadAnew) {
  DisplayFixture f;
  const ImageOptions opts{.path = "photo.png", .base = BaseDir::Documents};
  // Asked for before the file exists (a download still under way): a placeholder.
  EXPECT_TRUE(Image(f.assets(), opts).isPlaceholder());
  writePng(f.dirs().documents / "photo.png", 10, 10, kRed);
  // The earlier miss must not be remembered, or the photo would stay a placeholder after it has
  // arrived.
  auto& first = f.stage().add<Image>(f.assets(), opts);
  EXPECT_FALSE(first.isPlaceholder());
  first.x = first.y = 50;
  EXPECT_TRUE(near(f.at(f.frame(), 50, 50), kRed));
  // The player picks another photo: same name, new picture, and no one calls invalidate().
  writePng(f.dirs().documents / "photo.png", 20, 10, kBlue);
  // Making a new Image is enough to notice that the file has changed since the first one was
  // loaded.
  auto& second = f.stage().add<Image>(f.assets(), opts);
  second.x = second.y = 100;
  EXPECT_DOUBLE_EQ(second.width(), 20);
  const Pixels px = f.frame();
  EXPECT_TRUE(near(f.at(px, 100, 100), kBlue));
  // One load for red and one for blue; the attempt before the file existed does not count.
  EXPECT_EQ(f.renderer().stats().imageLoads, 2u);
}

TEST(DisplayRender, TintDarkensAnImage) {
  DisplayFixture f;
  writePng(f.resource("w.png"), 10, 10, kWhite);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "w.png"});
  img.x = img.y = 50;
  img.tint = {128, 128, 128, 255};
  // Tint multiplies: 255 * 128 / 255 leaves 128 in each colour channel.
  EXPECT_TRUE(near(f.at(f.frame(), 50, 50), {128, 128, 128, 255}));
}

TEST(DisplayRender, MaskShowsWhiteAndHidesBlack) {
  DisplayFixture f;
  // White left half, black right half.
  writePng(f.resource("mask.png"), 100, 100, kWhite, kBlack);
  auto& g = f.stage().add<Group>();
  // The red square covers 0 to 300 both ways, so where black is read below it is the mask that
  // hides it.
  auto& r = g.add<RectShape>(300, 300, ShapeStyle{.fill = kRed});
  r.x = 150;
  r.y = 150;
  auto mask = std::make_unique<Image>(f.assets(), ImageOptions{.path = "mask.png"});
  mask->x = 150;
  mask->y = 150;
  // The group takes ownership here; from now on the mask is reached through g.mask().
  g.setMask(std::move(mask));
  Pixels px = f.frame();
  // The mask covers 100 to 200, with its white half from 100 to 150.
  EXPECT_TRUE(near(f.at(px, 120, 150), kRed));    // under the white half
  EXPECT_TRUE(near(f.at(px, 180, 150), kBlack));  // under the black half
  EXPECT_TRUE(near(f.at(px, 20, 20), kBlack));    // outside the mask: hidden
  // The mask follows its own position and scale within the group.
  g.mask()->xScale = 2;  // the white half now spans 50..150
  px = f.frame();
  EXPECT_TRUE(near(f.at(px, 60, 150), kRed));
  EXPECT_TRUE(near(f.at(px, 160, 150), kBlack));
  // And the group's transform carries the mask along.
  g.x = 100;
  px = f.frame();
  // The group's shift moves the white half from 50..150 to 150..250, so the two points change
  // roles.
  EXPECT_TRUE(near(f.at(px, 160, 150), kRed));
  EXPECT_TRUE(near(f.at(px, 60, 150), kBlack));
}

// A mask white all over is a clip to its box (drawn without a layer of its own): the same as the
// layer would give, a half-transparent child and one moving over another included, and nothing
// of the group outside the box.
TEST(DisplayRender, AWhiteMaskCutsTheGroupToItsBox) {
  DisplayFixture f;
  writePng(f.resource("white.png"), 100, 100, kWhite);
  writePng(f.resource("halves.png"), 100, 100, kWhite, kBlack);
  auto& back = f.stage().add<RectShape>(320, 480, ShapeStyle{.fill = kBlue});
  back.setReferencePoint(RefPoint::TopLeft);
  auto& g = f.stage().add<Group>();
  auto& r = g.add<RectShape>(300, 300, ShapeStyle{.fill = kRed});
  r.x = r.y = 150;
  auto& veil = g.add<RectShape>(40, 40, ShapeStyle{.fill = {255, 255, 255, 128}});
  veil.x = 130;
  veil.y = 150;
  auto mask = std::make_unique<Image>(f.assets(), ImageOptions{.path = "white.png"});
  mask->x = mask->y = 150;
  g.setMask(std::move(mask));
  const Pixels px = f.frame();
  EXPECT_TRUE(near(f.at(px, 170, 150), kRed));
  EXPECT_TRUE(near(f.at(px, 20, 20), kBlue)) << "the group shows outside its mask";
  const Color veiled = f.at(px, 130, 150);
  // The same veil through a mask that is not white all over: its white half.
  g.setMask(std::make_unique<Image>(f.assets(), ImageOptions{.path = "halves.png"}));
  g.mask()->x = g.mask()->y = 150;
  const Pixels layered = f.frame();
  EXPECT_TRUE(near(f.at(layered, 130, 150), veiled, 2))
      << ::testing::PrintToString(f.at(layered, 130, 150)) << " against "
      << ::testing::PrintToString(veiled);
  EXPECT_TRUE(near(f.at(layered, 20, 20), kBlue));
}

// A group that clips its children to its own 0,0 - 100,100 box, as a scroll view does.
class ClippedGroup : public Group {
 public:
  // The rectangle is in the group's own units and toContent places it on the screen. The pop must
  // follow the children, or the clip would also cut whatever is drawn after this group.
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override {
    rc.pushClip(toContent, {0, 0, 100, 100});
    Group::render(rc, toContent, alpha);
    rc.popClip();
  }
};

TEST(DisplayRender, ClipsNestAndEndWithTheirGroup) {
  DisplayFixture f;
  auto& outer = f.stage().add<ClippedGroup>();
  outer.x = outer.y = 50;  // clips to 50..150
  auto& inner = outer.add<ClippedGroup>();
  inner.x = inner.y = 60;  // clips to 110..210, so together 110..150
  // Centred on the inner group's origin, it would cover -40 to 260 on screen. Every point checked
  // below lies under it, so black there is the work of the clips.
  auto& r = inner.add<RectShape>(300, 300, ShapeStyle{.fill = kRed});
  r.x = r.y = 0;
  auto& after = f.stage().add<RectShape>(10, 10, ShapeStyle{.fill = kGreen});
  after.x = after.y = 250;  // drawn after both clips ended
  const Pixels px = f.frame();
  EXPECT_TRUE(near(f.at(px, 120, 120), kRed));
  // Inside the inner clip but outside the outer one; the next point is inside the outer clip but
  // outside the inner.
  EXPECT_TRUE(near(f.at(px, 160, 120), kBlack));
  EXPECT_TRUE(near(f.at(px, 100, 100), kBlack));
  EXPECT_TRUE(near(f.at(px, 250, 250), kGreen));
}

TEST(DisplayRender, ScreenshotIsAPngOfTheFrame) {
  DisplayFixture f;
  // Fills the upper half only, so the file also shows that rows are written from the top down.
  auto& r = f.stage().add<RectShape>(320, 240, ShapeStyle{.fill = kBlue});
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = r.y = 0;
  f.frame();
  const auto path = f.dirs().caches / "shots" / "screen.png";
  ASSERT_TRUE(f.renderer().savePng(path));
  SDL_Surface* s = IMG_Load(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 320);
  EXPECT_EQ(s->h, 480);
  // Converted to a fixed byte order of red, green, blue, alpha, so p[2] is blue whatever format
  // the file was loaded in.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  const auto* p = static_cast<const std::uint8_t*>(rgba->pixels);
  EXPECT_EQ(p[2], 255);  // top: blue
  // Rows are pitch bytes apart, which may be more than four times the width.
  const auto* q = p + 400 * rgba->pitch;
  EXPECT_EQ(q[2], 0);  // bottom: black
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(s);
}

TEST(DisplayRender, JpegOfOneObjectAloneAtDevicePixels) {
  DisplayFixture f(640, 960);
  auto& cover = f.stage().add<RectShape>(320, 480, ShapeStyle{.fill = kWhite});
  (void)cover;
  auto& g = f.stage().add<Group>();
  auto& r = g.add<RectShape>(100, 50, ShapeStyle{.fill = kRed});
  r.x = 100;
  r.y = 100;
  cover.toFront();  // covered on screen; the render shows the object itself
  f.frame();
  const auto path = f.dirs().documents / "saved.jpg";
  ASSERT_TRUE(f.renderer().saveJpeg(g, path, 90));
  SDL_Surface* s = IMG_Load(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 200);  // 100 x 50 content units at two pixels per unit
  EXPECT_EQ(s->h, 100);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  // Row 50, column 100, four bytes a pixel: the middle of the 200 x 100 picture.
  const auto* p = static_cast<const std::uint8_t*>(rgba->pixels) + 50 * rgba->pitch + 4 * 100;
  // Limits instead of exact values, because JPEG does not keep colours exactly.
  EXPECT_GT(p[0], 230);
  EXPECT_LT(p[1], 30);
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(s);
  // The screen is untouched by the offscreen render.
  EXPECT_TRUE(near(f.renderer().readFrame().at(200, 200), kWhite));
}

TEST(DisplayRender, JpegOfAMaskedGroupKeepsOnlyTheMaskedPart) {
  DisplayFixture f;
  writePng(f.resource("mask.png"), 40, 40, kWhite, kBlack);
  // The shape is 200 units wide but the mask only 40. The saved picture must take the smaller
  // size.
  auto& g = f.stage().add<Group>();
  auto& r = g.add<RectShape>(200, 200, ShapeStyle{.fill = kGreen});
  r.x = r.y = 100;
  auto mask = std::make_unique<Image>(f.assets(), ImageOptions{.path = "mask.png"});
  mask->x = mask->y = 100;
  g.setMask(std::move(mask));
  const auto path = f.dirs().documents / "masked.png";
  // Saved as PNG because the hidden half has to be transparent, and JPEG has no alpha.
  ASSERT_TRUE(f.renderer().saveImage(g, path));
  SDL_Surface* s = IMG_Load(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 40);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  // The middle row. Column 5 lies in the white half of the mask, column 35 in the black half.
  const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + 20 * rgba->pitch;
  EXPECT_GT(row[4 * 5 + 1], 230);  // left: green, opaque
  EXPECT_GT(row[4 * 5 + 3], 230);
  EXPECT_LT(row[4 * 35 + 3], 20);  // right: transparent
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(s);
}

TEST(DisplayRender, SavingSomethingEmptyOrUnwritableFails) {
  DisplayFixture f;
  // A group without children has no area to draw, so the save fails and leaves no file behind.
  Group empty;
  EXPECT_FALSE(f.renderer().saveJpeg(empty, f.dirs().documents / "x.jpg"));
  // Never added to a stage: an object can be rendered by itself, so only the path can make this
  // save fail.
  RectShape r(10, 10);
  Storage::writeFileAtomic(f.dirs().documents / "file", "x");
  // A path under a regular file cannot be written.
  EXPECT_FALSE(f.renderer().saveJpeg(r, f.dirs().documents / "file" / "x.jpg"));
  EXPECT_FALSE(std::filesystem::exists(f.dirs().documents / "x.jpg"));
}

TEST(DisplayRender, StrokedRoundedRectangle) {
  DisplayFixture f;
  // The last argument rounds the corners, and with it the kind changes to "roundedRect".
  auto& r = f.stage().add<RectShape>(
      100, 60, ShapeStyle{.fill = kBlue, .stroke = kWhite, .strokeWidth = 4}, 12);
  r.x = 160;
  r.y = 240;
  EXPECT_STREQ(r.kind(), "roundedRect");
  const Pixels px = f.frame();
  EXPECT_TRUE(near(f.at(px, 160, 240), kBlue));
  // The box runs from 110 to 210 and from 210 to 270, so this point is half a unit inside the top
  // edge. The next one is a unit inside the corner, where the rounding leaves the background bare.
  EXPECT_TRUE(near(f.at(px, 160, 210.5), kWhite));  // top edge, on the stroke
  EXPECT_TRUE(near(f.at(px, 111, 211), kBlack));    // the corner is cut round
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

using namespace engine::testing;

// The simulator's window path on SDL's offscreen video driver: the device screen is drawn at its
// own pixels and scaled into a window of another size; the mouse maps back to content units.
TEST(DisplayWindow, DeviceScreenScaledIntoTheWindow) {
  DisplayFixture f;  // for the resources and assets; its headless renderer is unused here
  Renderer win(f.assets(), f.content(),
               RendererConfig{.pixelWidth = 320,
                              .pixelHeight = 480,
                              .headless = false,
                              .windowWidth = 320,
                              .windowHeight = 240});
  // Without a usable video driver the test is skipped, not failed.
  if (!win.ok()) GTEST_SKIP() << "no window on this machine: " << win.error();
  ASSERT_NE(win.window(), nullptr);
  auto& r = f.stage().add<RectShape>(20, 20, ShapeStyle{.fill = kRed});
  r.x = 160;
  r.y = 240;
  win.renderFrame(f.stage());
  const Pixels px = win.readFrame();  // the device screen, not the window
  ASSERT_EQ(px.width, 320);
  EXPECT_TRUE(near(px.at(160, 240), kRed));
  // The 320 x 480 screen fits the 320 x 240 window at half size, centred: 80 px bars each side.
  const Point c = win.windowToContent(80 + 80, 120);
  EXPECT_NEAR(c.x, 160, 1e-6);
  EXPECT_NEAR(c.y, 240, 1e-6);
  EXPECT_TRUE(win.savePng(f.dirs().caches / "win.png"));
}

// An idle window is not drawn again; any change to what it shows is.
TEST(DisplayWindow, AFrameThatWouldDrawTheSamePictureIsSkipped) {
  DisplayFixture f;
  Renderer win(f.assets(), f.content(),
               RendererConfig{.pixelWidth = 320,
                              .pixelHeight = 480,
                              .headless = false,
                              .windowWidth = 320,
                              .windowHeight = 480});
  if (!win.ok()) GTEST_SKIP() << "no window on this machine: " << win.error();
  auto& r = f.stage().add<RectShape>(20, 20, ShapeStyle{.fill = kRed});
  r.x = 160;
  r.y = 240;
  auto& label = f.stage().add<Text>(f.assets(), TextOptions{.text = "x 1", .font = "DejaVu Sans"});
  label.x = label.y = 100;
  auto frames = [&] { return win.stats().frames; };
  win.renderFrame(f.stage());
  win.renderFrame(f.stage());
  EXPECT_EQ(frames(), 1u);
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"moved", [&] { r.x += 1; }},
      {"recoloured", [&] { r.style.fill = kGreen; }},
      {"faded", [&] { r.alpha = 0.5; }},
      {"hidden", [&] { r.isVisible = false; }},
      {"text changed", [&] { label.setText("x 2"); }},
      {"text recoloured", [&] { label.setColor(kBlue); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const auto before = frames();
    c.apply();
    win.renderFrame(f.stage());
    EXPECT_EQ(frames(), before + 1);
    win.renderFrame(f.stage());
    EXPECT_EQ(frames(), before + 1);
  }
  r.isVisible = true;
  r.alpha = 1;
  win.renderFrame(f.stage());
  EXPECT_TRUE(near(win.readFrame().at(161, 240), kGreen));
  // Nothing is presented while nothing changes, until the window's pixels may have been lost.
  const auto idle = frames();
  for (int i = 0; i < 62; ++i) win.renderFrame(f.stage());
  EXPECT_EQ(frames(), idle);
  win.invalidate();
  win.renderFrame(f.stage());
  win.renderFrame(f.stage());
  EXPECT_EQ(frames(), idle + 1);
}

}  // namespace
}  // namespace engine
