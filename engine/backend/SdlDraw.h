#pragma once
// The SDL drawing primitives the renderer builds on, in pixel coordinates of the current target.
#include <SDL2/SDL.h>

#include <vector>

#include "FrameSignature.h"
#include "engine/display/DisplayObject.h"

namespace engine::sdl {

SDL_Color toSdl(Color c, double alpha);
bool axisAligned(const Affine& m);
// Where an axis-aligned map puts `local`: edges rounded to whole pixels, and whether it mirrors.
struct Placement {
  PixelRect dst;
  SDL_RendererFlip flip = SDL_FLIP_NONE;
};
Placement place(const Affine& m, Rect local);

// A texture and the size of its picture in pixels.
struct TexRef {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
};
TexRef makeTexture(SDL_Renderer* r, SDL_Surface* s);
// A texture over `dst` (stretched when the sizes differ).
void blit(SDL_Renderer* r, const TexRef& tex, const Placement& at, SDL_Color mod,
          SDL_BlendMode blend);
// A texture over the quad `local` mapped by any affine `m` (turned, sheared).
void quad(SDL_Renderer* r, const TexRef& tex, const Affine& m, Rect local, SDL_Color mod,
          SDL_BlendMode blend);
void fillRect(SDL_Renderer* r, const PixelRect& box, Color c, SDL_BlendMode blend);
void fillPolygon(SDL_Renderer* r, const std::vector<Point>& pts, SDL_Color c);
void fillRing(SDL_Renderer* r, const std::vector<Point>& outer, const std::vector<Point>& inner,
              SDL_Color c);
// Outline of a rounded rectangle, clockwise, with the same number of points for any radius so
// that an inner and an outer outline pair up into a stroke.
std::vector<Point> roundedOutline(Rect r, double radius, int segments);
// Clips drawing to `clip` (null: no clip).
void setClip(SDL_Renderer* r, const PixelRect* clip);

}  // namespace engine::sdl
