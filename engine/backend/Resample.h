#pragma once
// Resampling a picture once to the pixel size it is drawn at, so that steady frames blit it
// unscaled. pixman does the filtering: bilinear when enlarging or shrinking a little, a box
// convolution when shrinking more (bilinear alone would skip source pixels and alias).
struct SDL_Surface;

namespace engine {

// A new ARGB8888 surface of w x h holding `src` resampled, or null (w or h not positive, out of
// memory). Colours are filtered premultiplied, so transparent pixels lend no colour to edges;
// the picture's borders are extended rather than faded.
SDL_Surface* resampleSurface(SDL_Surface* src, int w, int h);

}  // namespace engine
