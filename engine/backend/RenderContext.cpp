/*
 * Draws display objects with SDL. Each draw call joins its matrix with contentToPixel, works out
 * the box of pixels it can touch, and then takes one of two ways: while recording it adds a hash
 * and that box as an operation and returns without drawing; otherwise it asks skip() about the box
 * and draws. Both ways share the decisions made before they part, so what is hashed matches what
 * is drawn. Groups reach their children through drawChild, which passes the matrix and opacity
 * down; masked groups go through offscreen pixels, and clips form a stack in target pixels.
 */
#include "RenderContext.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "DrawState.h"
#include "SdlDraw.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"

namespace engine {

namespace {

// Offscreen renders (masks) larger than this are skipped rather than allocated.
constexpr long long kMaxMaskPixels = 4096LL * 4096LL;

// Compares exactly, with no tolerance: drawMasked reuses a mask's coverage only while its matrix
// has not changed at all.
bool sameAffine(const Affine& p, const Affine& q) {
  return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.tx == q.tx && p.ty == q.ty;
}

// The weights add up to 256, so the shift by 8 keeps white at 255; opaque red gives 255 * 77 >> 8
// = 76.
std::uint32_t lumaAlpha(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  // Brightness times the mask's own opacity: white shows, black or clear hides.
  const std::uint32_t luma = (r * 77 + g * 150 + b * 29) >> 8;
  return luma * a / 255;
}

// How a textured quad is drawn: a blit (maybe resampled or stretched) when axis-aligned.
struct TexturedPlan {
  bool aligned = false;
  // Set only for an aligned quad; a turned one is drawn from its matrix.
  sdl::Placement at;
  PixelRect box;
};

// An aligned quad touches exactly its destination rectangle. A turned one gets the bounding box of
// its mapped corners, one pixel wider on each side for its edges.
TexturedPlan planQuad(const Affine& m, Rect local) {
  TexturedPlan p;
  p.aligned = sdl::axisAligned(m);
  if (p.aligned) {
    p.at = sdl::place(m, local);
    p.box = p.at.dst;
  } else {
    p.box = coverOf(m.mapRect(local), 1);
  }
  return p;
}

}  // namespace

// Asks the cache for a copy at the destination size when the plan is Sized, and falls back to the
// native picture if there is none; any fit but Native is then counted as a scaled draw. With
// `fade` the cache is given the address of mod.a, and the caller blits with whatever `mod` holds
// afterwards.
sdl::TexRef RenderContext::Impl::pictureFor(ImageInfo& info, const sdl::Placement& at, ImageFit fit,
                                            SDL_Color& mod, bool fade) {
  if (fit == ImageFit::Sized)
    if (sdl::TexRef t = cache->sized(info, at.dst.w, at.dst.h, fade ? &mod.a : nullptr); t.tex)
      return t;
  if (fit != ImageFit::Native) ++scaledDraws;
  return cache->native(info);
}

// Resamples a turned picture on the CPU with pixman into a scratch texture and blits that upright
// box. True means the picture is dealt with, even when nothing of it was visible; false tells
// drawImage to draw it as a textured quad instead.
bool RenderContext::Impl::drawTurned(ImageInfo& info, const Affine& m, Rect local, SDL_Color mod,
                                     bool overClear) {
  if (!info.found || info.pixelWidth <= 0 || info.pixelHeight <= 0 || local.w <= 0 || local.h <= 0)
    return false;
  PixelRect box = intersect(clipped(coverOf(m.mapRect(local), 1)), {0, 0, targetW, targetH});
  if (repaint) box = intersect(box, *repaint);
  // Nothing to draw counts as done, or the caller would go on to draw the quad.
  if (box.empty() || mod.a == 0) return true;
  // Screen pixels per file pixel along each of the picture's axes.
  const double kx = std::hypot(m.a, m.b) * local.w / info.pixelWidth;
  const double ky = std::hypot(m.c, m.d) * local.h / info.pixelHeight;
  // kx and ky below 1 mean shrinking: 200 file pixels across 100 local units, under a matrix of
  // scale 1, give 0.5. The copy returned may differ in size from the file, so the matrix below
  // uses src->w and src->h.
  SDL_Surface* src = cache->sampled(info, kx, ky);
  if (!src) return false;
  // The box was cut to the target above, so a scratch of at least the target's size also holds
  // later boxes and is replaced only when the target grows.
  if (box.w > scratchW || box.h > scratchH) {
    releaseScratch();
    scratch = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                std::max(box.w, targetW), std::max(box.h, targetH));
    if (!scratch) return false;
    SDL_QueryTexture(scratch, nullptr, nullptr, &scratchW, &scratchH);
  }
  scratchUsed = cache->frame();
  // Target pixels back to the copy's pixels: pixman maps each destination pixel's centre.
  const Affine toBox = Affine{1, 0, 0, 1, -double(box.x), -double(box.y)} * m *
                       Affine{local.w / src->w, 0, 0, local.h / src->h, local.x, local.y};
  // toBox reads right to left: copy pixels are scaled to the local rectangle, mapped by m, then
  // shifted so that the box's corner becomes 0,0. The inverse is needed because pixman looks up a
  // source position for each destination pixel.
  const Affine inv = toBox.inverse();
  pixman_f_transform_t f{};
  // pixman's matrix goes by rows while Affine holds x' = a*x + c*y + tx, so c, not b, belongs in
  // the first row.
  f.m[0][0] = inv.a, f.m[0][1] = inv.c, f.m[0][2] = inv.tx;
  f.m[1][0] = inv.b, f.m[1][1] = inv.d, f.m[1][2] = inv.ty;
  f.m[2][2] = 1;
  pixman_transform_t t;
  // Fails when a value does not fit pixman's 16.16 fixed point. Tested before the texture is
  // locked, so there is nothing to undo.
  if (!pixman_transform_from_pixman_f_transform(&t, &f)) return false;
  const SDL_Rect rect{0, 0, box.w, box.h};
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(scratch, &rect, &pixels, &pitch) != 0) return false;
  const auto unref = [](pixman_image_t* i) { pixman_image_unref(i); };
  std::unique_ptr<pixman_image_t, decltype(unref)> from(
      pixman_image_create_bits(PIXMAN_a8r8g8b8, src->w, src->h,
                               static_cast<std::uint32_t*>(src->pixels), src->pitch),
      unref);
  std::unique_ptr<pixman_image_t, decltype(unref)> to(
      pixman_image_create_bits(PIXMAN_a8r8g8b8, box.w, box.h, static_cast<std::uint32_t*>(pixels),
                               pitch),
      unref);
  // Over nothing, the pixels are the target's as blending would leave them (premultiplied, as
  // an offscreen render holds them): copied as they come, opacity and all.
  const bool copy = overClear && mod.r == 255 && mod.g == 255 && mod.b == 255;
  // 257 spreads 8 bits over 16: 255 * 257 = 65535, full opacity.
  pixman_color_t opacity{0, 0, 0, static_cast<std::uint16_t>(mod.a * 257)};
  // Without a copy this stays null, and the opacity is applied by the final blit through `mod`.
  std::unique_ptr<pixman_image_t, decltype(unref)> fade(
      copy && mod.a < 255 ? pixman_image_create_solid_fill(&opacity) : nullptr, unref);
  // From the lock on, a failure must still reach SDL_UnlockTexture, so it is carried in `ok`
  // instead of returning at once.
  const bool ok = from && to;
  if (ok) {
    pixman_image_set_transform(from.get(), &t);
    pixman_image_set_filter(from.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Outside the picture the source reads as clear, and PIXMAN_OP_SRC writes that too, so nothing
    // an earlier picture left in the scratch shows through.
    pixman_image_set_repeat(from.get(), PIXMAN_REPEAT_NONE);
    pixman_image_composite32(PIXMAN_OP_SRC, from.get(), fade.get(), to.get(), 0, 0, 0, 0, 0, 0,
                             box.w, box.h);
  }
  if (ok && !copy) {
    // SDL blends straight alpha: the picture's edges (and its own soft parts) back from
    // premultiplied.
    for (int y = 0; y < box.h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < box.w; ++x) {
        const std::uint32_t p = row[x], a = p >> 24;
        // Fully clear and fully opaque pixels are the same in both forms.
        if (a == 0 || a == 255) continue;
        auto un = [a](std::uint32_t c) {
          // Rounded to nearest: 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. The cap holds a
          // colour that came out above its alpha within a byte.
          return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
        };
        row[x] = (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
      }
    }
  }
  // The written pixels belong to the texture only after unlocking, so this comes before the blit.
  SDL_UnlockTexture(scratch);
  if (!ok) return false;
  turnedPixels += static_cast<std::uint64_t>(box.area());
  // Opacity is already in the pixels here, hence the plain white modulation. Replacing the whole
  // box, clear parts included, loses nothing because the target is clear there.
  if (copy)
    sdl::blit(r, {scratch, box.w, box.h}, {box, SDL_FLIP_NONE}, {255, 255, 255, 255},
              SDL_BLENDMODE_NONE);
  else
    sdl::blit(r, {scratch, box.w, box.h}, {box, SDL_FLIP_NONE}, mod, SDL_BLENDMODE_BLEND);
  return true;
}

void RenderContext::drawChild(const DisplayObject& child, const Affine& parentToContent,
                              double parentAlpha) {
  if (!child.isVisible || child.isRemoved()) return;
  // Opacity multiplies down the tree: 0.5 in a parent and 0.5 in the child draw at 0.25. At zero
  // or below, the whole subtree is left out.
  const double a = parentAlpha * child.alpha;
  if (a <= 0) return;
  child.render(*this, parentToContent * child.localTransform(), a);
}

void RenderContext::drawChildren(const Group& g, const Affine& toContent, double alpha) {
  // Index loop: a child's render never changes the list, but it stays valid if one did.
  for (std::size_t i = 0; i < g.numChildren(); ++i) drawChild(g.child(i), toContent, alpha);
}

void RenderContext::drawImage(ImageInfo& info, const Affine& toContent, Rect local, double alpha,
                              Color tint) {
  const Affine m = impl_.contentToPixel * toContent;
  const TexturedPlan p = planQuad(m, local);
  // Leaves before anything is noted, so a picture off the target adds no operation and asks the
  // cache for no size.
  if (impl_.offTarget(p.box)) return;
  // Missing pictures are drawn as a stretched checker; turned ones through triangles.
  const ImageFit fit = !info.found || !p.aligned ? ImageFit::Scaled
                                                 : impl_.cache->plan(info, p.at.dst.w, p.at.dst.h);
  // The index this picture's operation will have once addOp appends it; the size and cover notes
  // refer to it.
  const std::size_t op = impl_.recording() ? impl_.record->ops.size() : 0;
  if (impl_.noting && info.found && p.aligned)
    impl_.cache->noteSize(info, p.at.dst.w, p.at.dst.h, op);
  // A steady opacity of a resampled picture goes into its pixels.
  const std::uint8_t opacity = sdl::toSdl(tint, alpha).a;
  // An opaque picture that fills the whole target hides what was recorded before it. A later one
  // overwrites coverOp, so the last such picture counts. Inside a masked group the picture is no
  // operation of its own and does not qualify.
  if (impl_.recording() && !impl_.nested && info.found && info.opaque && p.aligned &&
      opacity == 255) {
    const PixelRect target{0, 0, impl_.targetW, impl_.targetH};
    if (intersect(impl_.clipped(p.box), target) == target) impl_.coverOp = op;
  }
  const bool fadable =
      fit == ImageFit::Sized && opacity < 255 && tint.r == 255 && tint.g == 255 && tint.b == 255;
  if (fadable && impl_.noting) impl_.cache->noteFade(info, p.at.dst.w, p.at.dst.h, opacity);
  // Settled before the recording branch because `fade` is part of the hash.
  const bool fade = fadable && impl_.cache->fadePlanned(info, p.at.dst.w, p.at.dst.h, opacity);
  if (impl_.recording()) {
    OpHash h;
    // The letter keeps kinds apart, so an image and a text with equal values do not start their
    // hashes alike.
    h.add('I');
    h.add(&info);
    // The address alone would miss a change made in the same ImageInfo; its generation tells the
    // two apart.
    h.add(info.generation);
    h.add(info.found ? 1 : 0);
    h.add(m);
    h.add(local);
    h.add(alpha);
    h.add(tint);
    h.add(static_cast<int>(fit));
    h.add(fade ? 1 : 0);
    // Only an unstretched, unflipped blit can be cut to a part of its box; turned pictures were
    // planned as Scaled above and so are excluded.
    impl_.addOp(h, p.box, fit != ImageFit::Scaled && p.at.flip == SDL_FLIP_NONE);
    return;
  }
  const bool overClear = impl_.targetClear;
  if (impl_.skip(p.box)) return;
  SDL_Color mod = sdl::toSdl(tint, alpha);
  if (!p.aligned) {
    ++impl_.scaledDraws;
    // The quad below serves renderers that are not software, and turned pictures that drawTurned
    // declined.
    if (impl_.software && impl_.drawTurned(info, m, local, mod, overClear)) return;
    sdl::quad(impl_.r, impl_.cache->native(info), m, local, mod, SDL_BLENDMODE_BLEND);
    return;
  }
  // Fetched in a statement of its own, since pictureFor can change `mod` and the blit must see the
  // result.
  const sdl::TexRef tex =
      info.found ? impl_.pictureFor(info, p.at, fit, mod, fade) : impl_.cache->placeholder();
  // An opaque picture at full opacity is copied, not blended: several times cheaper per pixel.
  const bool copy = info.found && info.opaque && opacity == 255 && tint.r == 255 && tint.g == 255 &&
                    tint.b == 255;
  sdl::blit(impl_.r, tex, p.at, mod, copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

void RenderContext::drawText(const Text& text, const Affine& toContent, double alpha) {
  if (text.text().empty()) return;
  const Rect box = text.localBounds();
  const Affine m = impl_.contentToPixel * toContent;
  // Not rasterised at all when it would draw nothing.
  if (impl_.offTarget(coverOf(m.mapRect({0, 0, box.w, box.h}), 2))) return;
  const TextRaster& raster = impl_.cache->text(text, impl_.content->pixelScale);
  // Text without a texture is neither recorded nor drawn.
  if (!raster.tex) return;
  TexturedPlan p = planQuad(m, {0, 0, box.w, box.h});
  // The raster is made at device pixels; a box that rounds to within a pixel of it is drawn at
  // the raster's own size rather than stretched by that pixel.
  const bool exact =
      p.aligned && std::abs(p.at.dst.w - raster.w) <= 1 && std::abs(p.at.dst.h - raster.h) <= 1;
  // A raster 121 pixels wide in a box that rounds to 120 is blitted at 121. The box follows, so
  // the recorded operation covers every pixel the raster touches.
  if (exact) {
    p.at.dst.w = raster.w;
    p.at.dst.h = raster.h;
    p.box = p.at.dst;
  }
  if (impl_.recording()) {
    OpHash h;
    h.add('T');
    const std::uint64_t key = text.rasterKeyHash();
    h.add(&key, sizeof key);
    // The colour reaches the pixels as modulation at the blit, so it is hashed here beside the
    // raster's key.
    h.add(text.options().color);
    h.add(m);
    h.add(alpha);
    h.add(box);
    impl_.addOp(h, p.box, exact && p.at.flip == SDL_FLIP_NONE);
    return;
  }
  if (impl_.skip(p.box)) return;
  const SDL_Color mod = sdl::toSdl(text.options().color, alpha);
  if (!exact) ++impl_.scaledDraws;
  if (p.aligned)
    sdl::blit(impl_.r, raster, p.at, mod, SDL_BLENDMODE_BLEND);
  else
    sdl::quad(impl_.r, raster, m, {0, 0, box.w, box.h}, mod, SDL_BLENDMODE_BLEND);
}

// Fills the shape and then lays the stroke over it, centred on the outline. Upright
// square-cornered rectangles go to SDL as one fill; rounded or turned ones, and strokes, are built
// as polygons in local units and mapped point by point.
void RenderContext::drawShape(const Affine& toContent, Rect local, double cornerRadius, Color fill,
                              Color stroke, double strokeWidth, double alpha) {
  const Affine m = impl_.contentToPixel * toContent;
  // Half the stroke lies outside the shape: a width of 4 widens the box by 2 on each side.
  const double hs = strokeWidth > 0 ? strokeWidth / 2 : 0;
  const PixelRect box =
      coverOf(m.mapRect({local.x - hs, local.y - hs, local.w + 2 * hs, local.h + 2 * hs}), 1);
  if (impl_.offTarget(box)) return;
  if (impl_.recording()) {
    OpHash h;
    h.add('S');
    h.add(m);
    h.add(local);
    h.add(cornerRadius);
    h.add(fill);
    h.add(stroke);
    h.add(strokeWidth);
    h.add(alpha);
    // A plain rectangle is a fill of whole pixels, exact when cut; triangles are not cut.
    const bool plain =
        sdl::axisAligned(m) && cornerRadius <= 0 && !(strokeWidth > 0 && stroke.a > 0);
    impl_.addOp(h, box, plain);
    return;
  }
  if (impl_.skip(box)) return;
  const SDL_Color f = sdl::toSdl(fill, alpha), s = sdl::toSdl(stroke, alpha);
  SDL_SetRenderDrawBlendMode(impl_.r, SDL_BLENDMODE_BLEND);
  if (sdl::axisAligned(m) && cornerRadius <= 0 && f.a > 0) {
    const Rect p = m.mapRect(local);
    const SDL_FRect fr{float(p.x), float(p.y), float(p.w), float(p.h)};
    SDL_SetRenderDrawColor(impl_.r, f.r, f.g, f.b, f.a);
    SDL_RenderFillRectF(impl_.r, &fr);
  } else if (f.a > 0) {
    // The root of the determinant is the matrix's mean scale, which holds for turned shapes too.
    const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    // Segments follow the corner's size in pixels: radius 10 at scale 2 gives 10 * 2 / 2 = 10. The
    // limits keep small corners from collapsing and large ones from costing too much.
    const int segs = std::clamp(static_cast<int>(cornerRadius * scale / 2), 2, 24);
    std::vector<Point> pts = sdl::roundedOutline(local, cornerRadius, segs);
    for (Point& p : pts) p = m.apply(p);
    sdl::fillPolygon(impl_.r, pts, f);
  }
  if (strokeWidth > 0 && s.a > 0) {
    const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    const int segs = std::clamp(static_cast<int>((cornerRadius + strokeWidth) * scale / 2), 2, 24);
    std::vector<Point> outer = sdl::roundedOutline(
        {local.x - hs, local.y - hs, local.w + strokeWidth, local.h + strokeWidth},
        cornerRadius + hs, segs);
    // The inner outline shrinks by half the stroke on each side. A stroke wider than the shape
    // would make its size or radius negative, so both stop at 0 and the ring closes up.
    std::vector<Point> inner =
        sdl::roundedOutline({local.x + hs, local.y + hs, std::max(0.0, local.w - strokeWidth),
                             std::max(0.0, local.h - strokeWidth)},
                            std::max(0.0, cornerRadius - hs), segs);
    for (Point& p : outer) p = m.apply(p);
    for (Point& p : inner) p = m.apply(p);
    sdl::fillRing(impl_.r, outer, inner, s);
  }
}

// Draws a batch of square sprites from one texture, each turned about its own centre. The batch is
// recorded as a single operation, so a change in one sprite changes the hash and damages the box
// of them all.
void RenderContext::drawSprites(ImageInfo& texture, const Affine& toContent,
                                const std::vector<Sprite>& sprites, bool additive, double alpha) {
  const Affine base = impl_.contentToPixel * toContent;
  auto spriteMap = [&](const Sprite& sp) {
    const double rad = sp.rotation * std::numbers::pi / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    return toContent * Affine{cs, sn, -sn, cs, sp.center.x, sp.center.y};
  };
  // Starts empty, which unite() ignores. Each sprite adds 0.75 of its size around its centre,
  // enough for any rotation: a square of 20 reaches 14.14 at its corners, and the box allows 15.
  PixelRect box;
  for (const Sprite& sp : sprites) {
    const double h = sp.size / 2;
    box = unite(box, coverOf((base * Affine{1, 0, 0, 1, sp.center.x, sp.center.y})
                                 .mapRect({-h * 1.5, -h * 1.5, sp.size * 1.5, sp.size * 1.5}),
                             1));
  }
  if (impl_.recording()) {
    OpHash h;
    h.add('P');
    h.add(&texture);
    h.add(texture.generation);
    h.add(base);
    h.add(additive ? 1 : 0);
    h.add(alpha);
    for (const Sprite& sp : sprites) {
      h.add(sp.center.x);
      h.add(sp.center.y);
      h.add(sp.size);
      h.add(sp.rotation);
      h.add(sp.color);
    }
    impl_.addOp(h, box, false);
    return;
  }
  if (sprites.empty() || impl_.skip(box)) return;
  const sdl::TexRef tex = impl_.cache->native(texture);
  const SDL_BlendMode blend = additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  // List order is stacking order: later sprites are blended over earlier ones.
  for (const Sprite& sp : sprites) {
    const double h = sp.size / 2;
    const Affine m = impl_.contentToPixel * spriteMap(sp);
    const Rect local{-h, -h, sp.size, sp.size};
    const SDL_Color mod = sdl::toSdl(sp.color, alpha);
    if (sdl::axisAligned(m))
      sdl::blit(impl_.r, tex, sdl::place(m, local), mod, blend);
    else
      sdl::quad(impl_.r, tex, m, local, mod, blend);
  }
}

// Shows a group through a mask image. The mask's coverage is rendered once and kept per group; the
// children are rendered offscreen, their alpha is multiplied by that coverage, and the result is
// blended onto the target as one layer. A mask that is white all over takes a shorter way, with
// just a clip.
void RenderContext::drawMasked(const Group& g, const Image& mask, const Affine& toContent,
                               double alpha) {
  const Affine maskToContent = toContent * mask.localTransform();
  const Affine maskToPixel = impl_.contentToPixel * maskToContent;
  const Rect mb = maskToPixel.mapRect(mask.localBounds());
  PixelRect box;
  // Cut to the target: a mask from -10 to 50 gives x = 0 and w = 50.
  box.x = std::max(0, static_cast<int>(std::floor(mb.x)));
  box.y = std::max(0, static_cast<int>(std::floor(mb.y)));
  box.w = std::min(impl_.targetW, static_cast<int>(std::ceil(mb.right()))) - box.x;
  box.h = std::min(impl_.targetH, static_cast<int>(std::ceil(mb.bottom()))) - box.y;
  // Past the size limit the group is not drawn at all, rather than drawn unmasked.
  if (box.w <= 0 || box.h <= 0 || box.area() > kMaxMaskPixels) return;
  if (impl_.recording()) {
    OpHash h;
    h.add('M');
    h.add(&mask.info());
    h.add(mask.info().generation);
    h.add(maskToPixel);
    h.add(mask.localBounds());
    h.add(alpha);
    h.add(box);
    // The children's operations make one with the mask: the group lands as one picture.
    OpHash* outer = impl_.nested;
    // `nested` points at a local hash, so the previous value must be back before this block ends;
    // saving it also lets masked groups lie inside one another.
    impl_.nested = &h;
    drawChildren(g, toContent, alpha);
    impl_.nested = outer;
    impl_.addOp(h, box, true);
    return;
  }
  if (impl_.noting) {
    // The children's pictures, as recording them would note them.
    const bool savedCounting = impl_.counting, savedNoteOnly = impl_.noteOnly;
    impl_.counting = false;
    impl_.noteOnly = true;
    drawChildren(g, toContent, alpha);
    impl_.noteOnly = savedNoteOnly;
    impl_.counting = savedCounting;
  }
  if (impl_.skip(box)) return;
  ImageInfo& info = const_cast<ImageInfo&>(mask.info());
  MaskCoverage& mc = impl_.masks[&g];
  mc.lastUsed = impl_.cache->frame();
  // Coverage depends only on the mask picture, its box and its matrix, so children can move or
  // change without a new mask render. An empty cover, as after a failed render, is tried again.
  if (mc.info != &info || mc.generation != info.generation || !(mc.box == box) ||
      !sameAffine(mc.toPixel, maskToPixel) || mc.cover.empty()) {
    const std::vector<std::uint32_t> m = impl_.offscreen(box, [&] {
      // Worked out inside the callback, from contentToPixel as it stands while offscreen() runs,
      // rather than taken from maskToPixel.
      const Affine mp = impl_.contentToPixel * maskToContent;
      if (sdl::axisAligned(mp))
        sdl::blit(impl_.r, impl_.cache->native(info), sdl::place(mp, mask.localBounds()),
                  {255, 255, 255, 255}, SDL_BLENDMODE_BLEND);
      else
        sdl::quad(impl_.r, impl_.cache->native(info), mp, mask.localBounds(), {255, 255, 255, 255},
                  SDL_BLENDMODE_BLEND);
    });
    mc.cover.resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i)
      mc.cover[i] = static_cast<std::uint8_t>(lumaAlpha(m[i]));
    // Finds the smallest box round all non-zero coverage. The start values are inverted, so a mask
    // that shows nothing leaves x1 <= x0 and an empty box. Columns 10 to 19 in a box at x = 100
    // give x = 110 and w = 10.
    int x0 = box.w, y0 = box.h, x1 = 0, y1 = 0;
    for (int y = 0; y < box.h && !m.empty(); ++y)
      for (int x = 0; x < box.w; ++x)
        if (mc.cover[static_cast<std::size_t>(y) * box.w + x]) {
          x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
          y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    mc.shows = x1 > x0 ? PixelRect{box.x + x0, box.y + y0, x1 - x0, y1 - y0} : PixelRect{};
    mc.whole = !m.empty() && std::all_of(mc.cover.begin(), mc.cover.end(),
                                         [](std::uint8_t c) { return c == 255; });
    mc.info = &info;
    mc.generation = info.generation;
    mc.box = box;
    mc.toPixel = maskToPixel;
  }
  if (mc.whole) {
    // A mask white all over only cuts the group to its box: the children are drawn straight
    // onto the target under that clip, as one operation, with no layer of their own.
    impl_.clips.push_back(impl_.clipped(box));
    impl_.applyClip();
    // The recording made one operation of the group, so its children are drawn with counting off.
    const bool savedCounting = impl_.counting;
    impl_.counting = false;
    drawChildren(g, toContent, alpha);
    impl_.counting = savedCounting;
    impl_.clips.pop_back();
    impl_.applyClip();
    return;
  }
  // Only the part of the box this pass draws: what the clip and the repaint box leave of it,
  // and only where the mask lets anything through (a frame's window, not the whole frame).
  PixelRect part = intersect(impl_.clipped(box), mc.shows);
  // A repaint narrows the work further, so the children are rendered only for pixels that will be
  // kept.
  if (impl_.repaint) part = intersect(part, *impl_.repaint);
  if (part.empty()) return;
  std::vector<std::uint32_t>& content = mc.content;
  if (!impl_.offscreenInto(
          part, [&] { drawChildren(g, toContent, alpha); }, content, mc.target))
    return;
  // Rows of `cover` span the whole mask box and rows of `content` only the part, so the cover
  // pointer is shifted: a part at x = 130 in a box at 100 starts 30 columns in.
  const int dx = part.x - box.x, dy = part.y - box.y;
  for (int y = 0; y < part.h; ++y) {
    std::uint32_t* row = content.data() + static_cast<std::size_t>(y) * part.w;
    const std::uint8_t* cover = mc.cover.data() + static_cast<std::size_t>(y + dy) * box.w + dx;
    for (int x = 0; x < part.w; ++x) {
      const std::uint32_t c = row[x];
      const std::uint32_t a = c >> 24;
      // A clear pixel stays clear under any mask, and skipping it avoids the division by zero
      // below.
      if (a == 0) continue;
      if (a == 255) {  // opaque, the usual case: only the mask's cover to apply
        row[x] = (static_cast<std::uint32_t>(cover[x]) << 24) | (c & 0xFFFFFF);
        continue;
      }
      // The offscreen pixels were blended onto clear black: undo that before re-blending.
      const std::uint32_t inv = (255u << 16) / a;
      // One division serves three channels in 16-bit fixed point: alpha 128 gives 130560, and 64 *
      // 130560 >> 16 = 127. Even 255 at alpha 1 stays within 32 bits.
      auto un = [inv](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * inv) >> 16); };
      const std::uint32_t na = a * cover[x] / 255;
      row[x] = (na << 24) | (un((c >> 16) & 255) << 16) | (un((c >> 8) & 255) << 8) | un(c & 255);
    }
  }
  if (!mc.layer.fit(impl_.r, SDL_TEXTUREACCESS_STREAMING, part.w, part.h)) return;
  // Only this corner of the layer is filled and copied, so its texture may be larger than the
  // part.
  const SDL_Rect src{0, 0, part.w, part.h};
  SDL_UpdateTexture(mc.layer.tex, &src, content.data(), part.w * 4);
  SDL_SetTextureBlendMode(mc.layer.tex, SDL_BLENDMODE_BLEND);
  // The group's opacity already went into the children through drawChildren, so the layer is
  // blended unmodulated; applying `alpha` here would count it twice.
  SDL_SetTextureColorMod(mc.layer.tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(mc.layer.tex, 255);
  const SDL_Rect dst{part.x, part.y, part.w, part.h};
  SDL_RenderCopy(impl_.r, mc.layer.tex, &src, &dst);
}

void RenderContext::pushClip(const Affine& toContent, Rect local) {
  const Rect p = (impl_.contentToPixel * toContent).mapRect(local);
  PixelRect c{static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)),
              static_cast<int>(std::ceil(p.w)), static_cast<int>(std::ceil(p.h))};
  // Each entry is cut by the one below it, so the top of the stack alone is the clip in force.
  if (!impl_.clips.empty()) c = intersect(impl_.clips.back(), c);
  impl_.clips.push_back(c);
  // While recording only the stack is kept up, as nothing is drawn; SDL's clip is left alone.
  if (!impl_.recording()) impl_.applyClip();
}

// Brings back the clip from before the matching pushClip. With an empty stack nothing is popped.
void RenderContext::popClip() {
  if (!impl_.clips.empty()) impl_.clips.pop_back();
  if (!impl_.recording()) impl_.applyClip();
}

}  // namespace engine
