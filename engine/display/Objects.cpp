/*
 * Gives pictures, text, rectangles and circles their size and passes their drawing on to the
 * RenderContext. Each kind reports its extent through localBounds(), with the origin at its top
 * left corner. Text keeps three cached results, the fitted options, the measured size and the
 * raster key, each stamped with the version_ it was made for. Setters that affect layout raise
 * version_, and a stale result is rebuilt when next asked for.
 */
#include "engine/display/Objects.h"

#include <cmath>

#include "../backend/RenderContext.h"
#include "../backend/TextLayout.h"
#include "../backend/TextureCache.h"
#include "engine/display/Assets.h"

namespace engine {

// Size of a missing picture that was given no size: big enough to be seen.
constexpr double kPlaceholderSize = 32;

Image::Image(Assets& assets, ImageOptions opts)
    : assets_(assets), opts_(std::move(opts)), info_(&assets.image(opts_.path, opts_.base)) {}

void Image::invalidate() { assets_.reload(opts_.path, opts_.base); }

bool Image::isPlaceholder() const { return !info_->found; }

Rect Image::localBounds() const {
  double w = opts_.width, h = opts_.height;
  if (w <= 0 && h <= 0) {
    w = info_->found ? info_->width : kPlaceholderSize;
    h = info_->found ? info_->height : kPlaceholderSize;
  } else if (w <= 0 || h <= 0) {
    // One side given: keep the picture's proportions.
    const double ratio = (info_->found && info_->height > 0) ? info_->width / info_->height : 1;
    // A 200 by 100 picture has ratio 2, so a width of 50 gives a height of 25. A missing picture
    // has ratio 1 and becomes a square.
    if (w <= 0)
      w = h * ratio;
    else
      h = ratio > 0 ? w / ratio : w;
  }
  return {0, 0, w, h};
}

void Image::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  rc.drawImage(*info_, toContent, localBounds(), alpha, tint);
}

Text::Text(Assets& assets, TextOptions opts) : assets_(assets), opts_(std::move(opts)) {}

void Text::setText(std::string text) {
  if (text == opts_.text) return;
  opts_.text = std::move(text);
  ++version_;
}

void Text::setColor(Color c) {  // a colour change needs no new raster
  opts_.color = c;
  // Without this, a fitted copy made earlier would keep the old colour, as version_ does not
  // change.
  fitted_.color = c;
}

void Text::setFit(TextFit fit) {
  opts_.fit = fit;
  ++version_;
}

const TextOptions& Text::options() const {
  if (!opts_.fit.active()) return opts_;
  if (fittedVersion_ != version_) {
    fitted_ = fitText(assets_.fonts(), opts_, assets_.content().pixelScale);
    fittedVersion_ = version_;
  }
  return fitted_;
}

void Text::setSize(double size) {
  if (size == opts_.size) return;
  opts_.size = size;
  ++version_;
}

Rect Text::localBounds() const {
  if (measuredVersion_ != version_) {
    // Measures options() and not opts_, so the size is that of the text after fitting.
    const TextLayout l = layoutText(assets_.fonts(), options(), assets_.content().pixelScale);
    measured_ = {0, 0, l.width, l.height};
    measuredVersion_ = version_;
  }
  return measured_;
}

const std::string& Text::rasterKey() const {
  if (keyVersion_ != version_) {
    key_ = TextureCache::textKey(*this);
    // Renewed together with key_, so the two belong to the same text.
    keyHash_ = std::hash<std::string>{}(key_);
    keyVersion_ = version_;
  }
  return key_;
}

void Text::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  rc.drawText(*this, toContent, alpha);
}

RectShape::RectShape(double w_, double h_, ShapeStyle s, double r)
    : style(s), w(w_), h(h_), cornerRadius(r) {}

Rect RectShape::localBounds() const { return {0, 0, w, h}; }

void RectShape::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  rc.drawShape(toContent, localBounds(), cornerRadius, style.fill, style.stroke, style.strokeWidth,
               alpha);
}

Circle::Circle(double r, ShapeStyle s) : style(s), radius(r) {}

Rect Circle::localBounds() const { return {0, 0, 2 * radius, 2 * radius}; }

void Circle::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  // A square of side 2 * radius with corners rounded by radius is a circle.
  rc.drawShape(toContent, localBounds(), radius, style.fill, style.stroke, style.strokeWidth,
               alpha);
}

bool Circle::hitTest(Point contentPoint) const {
  const Affine m = contentTransform();
  if (m.a * m.d - m.b * m.c == 0) return false;
  const Point p = m.inverse().apply(contentPoint);
  // The centre lies at (radius, radius). With radius 10, the point (1, 1) is about 12.7 away and
  // misses, although it is inside the bounds.
  return std::hypot(p.x - radius, p.y - radius) <= radius;
}

}  // namespace engine
