#pragma once
// What a display object's render() draws with: the renderer's primitives in content units,
// mapped to pixels by the renderer. Only display objects and widgets use this header.
#include <cstdint>
#include <vector>

#include "engine/display/DisplayObject.h"

namespace engine {

struct ImageInfo;
class Text;
class Group;
class Image;

// A particle or any textured quad centred on `center` (local units) for RenderContext::drawSprites.
struct Sprite {
  Point center;
  double size = 1;      // width and height in local units
  double rotation = 0;  // degrees, clockwise
  Color color;          // multiplies the texture; a = opacity
};

class RenderContext {
 public:
  struct Impl;
  explicit RenderContext(Impl& impl) : impl_(impl) {}

  // Draws `child` of a parent drawn with (parentToContent, parentAlpha): skips it when
  // invisible, otherwise composes its transform and alpha and calls its render().
  void drawChild(const DisplayObject& child, const Affine& parentToContent, double parentAlpha);
  void drawChildren(const Group& g, const Affine& toContent, double alpha);

  // Image file (or the missing-file placeholder) stretched over `local`.
  void drawImage(ImageInfo& info, const Affine& toContent, Rect local, double alpha, Color tint);
  // A text's cached texture over its box.
  void drawText(const Text& text, const Affine& toContent, double alpha);
  // Filled and stroked rectangle with rounded corners (radius 0: sharp), or a circle when
  // radius is half the box.
  void drawShape(const Affine& toContent, Rect local, double cornerRadius, Color fill, Color stroke,
                 double strokeWidth, double alpha);
  // Particles: one texture, additive or normal blending.
  void drawSprites(ImageInfo& texture, const Affine& toContent, const std::vector<Sprite>& sprites,
                   bool additive, double alpha);
  // A group whose pixels are multiplied by its mask image's brightness.
  void drawMasked(const Group& g, const Image& mask, const Affine& toContent, double alpha);

  // Clips drawing to the axis-aligned pixel box of `local` (scroll views); nests.
  void pushClip(const Affine& toContent, Rect local);
  void popClip();

 private:
  Impl& impl_;
};

}  // namespace engine
