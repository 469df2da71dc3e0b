#pragma once
// The leaves of the display tree: images, texts, shapes and particle emitters. They hold only
// what they show; textures, glyphs and decoded files live in the renderer's caches, keyed by
// path, size and text, so building a scene twice loads nothing twice.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DisplayObject.h"
#include "engine/storage/Storage.h"

namespace engine {

class Assets;  // image sizes, fonts and particle definitions; owned by the runtime
struct ImageInfo;

struct ImageOptions {
  std::string path = {};  // relative to `base` ("graphics/bg.png")
  BaseDir base = BaseDir::Resources;
  double width = 0, height = 0;  // content units; 0 and 0: the file's own size at scale 1
};

// Draws a picture at a given size. At content scale 2 or more the "@2x" file is drawn when it
// exists. A missing file is reported once and drawn as a visible placeholder.
class Image : public DisplayObject {
 public:
  Image(Assets& assets, ImageOptions opts);
  const ImageOptions& options() const { return opts_; }
  Rect localBounds() const override;
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;
  const char* kind() const override { return "image"; }
  // Reads the file again now (rewritten under the same name); every Image of that file shows
  // the new picture from the next frame. New Images of documents and caches files notice a
  // rewrite by themselves.
  void invalidate();
  bool isPlaceholder() const;  // the file was missing or did not decode
  // Multiplies the picture's colours (a pressed button's darker look); white leaves it as is.
  Color tint = {255, 255, 255, 255};
  const ImageInfo& info() const { return *info_; }

 private:
  Assets& assets_;
  ImageOptions opts_;
  ImageInfo* info_;
};

// Natural: each paragraph on the side it reads from (right for right-to-left text).
enum class TextAlign { Left, Center, Right, Natural };

// A box the text must keep within (content units; 0: unbounded that way). The text is drawn at
// its own size when it fits; otherwise it shrinks down to `minSize`, then wraps to the box's
// width (shrinking again as needed), and what still does not fit ends in an ellipsis.
struct TextFit {
  double width = 0, height = 0;
  double minSize = 0;  // 0: three fifths of the text's size
  bool active() const { return width > 0 || height > 0; }
};

struct TextOptions {
  std::string text = {};
  std::string font = {};  // a font name ("GillSans-Bold"); resolved by fontconfig with fallback
  double size = 18;       // content units
  Color color = {255, 255, 255, 255};
  double width = 0;   // 0: one line; otherwise wrapped to this width
  double height = 0;  // 0: as tall as the wrapped text
  TextAlign align = TextAlign::Left;
  TextFit fit = {};
};

// Single-line or wrapped text, put in bidi display order, shaped (Arabic joining) and rendered
// once per change, then drawn from a cached texture. With a fit box it is laid out to keep
// within it (see TextFit); text() stays the whole text either way.
class Text : public DisplayObject {
 public:
  Text(Assets& assets, TextOptions opts);
  void setText(std::string text);
  const std::string& text() const { return opts_.text; }
  void setColor(Color c);
  void setSize(double size);
  void setFit(TextFit fit);
  // What is drawn: the options asked for, or with a fit box the size, width and text it came to.
  const TextOptions& options() const;
  // The options as given.
  const TextOptions& requested() const { return opts_; }
  // Whether the fitted text had to be cut short.
  bool isCut() const { return options().text != opts_.text; }
  Rect localBounds() const override;
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;
  const char* kind() const override { return "text"; }
  int version() const { return version_; }
  // The raster cache's key for this text, and a hash of it: made again only after a change,
  // not every frame it is drawn.
  const std::string& rasterKey() const;
  std::uint64_t rasterKeyHash() const {
    rasterKey();
    return keyHash_;
  }

 private:
  Assets& assets_;
  TextOptions opts_;
  int version_ = 0;
  mutable std::string key_;
  mutable std::uint64_t keyHash_ = 0;
  mutable int keyVersion_ = -1;
  mutable Rect measured_;
  mutable int measuredVersion_ = -1;
  mutable TextOptions fitted_;
  mutable int fittedVersion_ = -1;
};

struct ShapeStyle {
  Color fill = {255, 255, 255, 255};
  Color stroke = {0, 0, 0, 0};
  double strokeWidth = 0;
};

class RectShape : public DisplayObject {
 public:
  RectShape(double w, double h, ShapeStyle style = {}, double cornerRadius = 0);
  ShapeStyle style;
  double w, h, cornerRadius;
  Rect localBounds() const override;
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;
  const char* kind() const override { return cornerRadius > 0 ? "roundedRect" : "rect"; }
};

class Circle : public DisplayObject {
 public:
  Circle(double radius, ShapeStyle style = {});
  ShapeStyle style;
  double radius;
  Rect localBounds() const override;
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;
  const char* kind() const override { return "circle"; }
  bool hitTest(Point contentPoint) const override;
};

// A particle emitter from a particle-designer JSON file (gravity and radial emitters, colours
// and variances, life span, texture file beside the JSON). Simulated on frame time.
// Starts emitting when made; Assets::updateEmitters ticks every live emitter once per frame.
// Particles live in the emitter's own coordinates. A missing or broken file is reported once and
// the emitter stays empty.
class Emitter : public DisplayObject {
 public:
  Emitter(Assets& assets, const std::string& jsonPath, BaseDir base = BaseDir::Resources);
  ~Emitter() override;
  void start();
  void stop();  // no new particles; live ones finish
  bool isActive() const;
  void update(double dtSeconds);
  Rect localBounds() const override;
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;
  const char* kind() const override { return "emitter"; }
  std::size_t particleCount() const;

 private:
  struct State;
  std::weak_ptr<std::vector<Emitter*>> registry_;
  std::shared_ptr<State> state_;
};

}  // namespace engine
