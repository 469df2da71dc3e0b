#pragma once
// Resampling a picture once to the pixel size it is drawn at, so that steady frames blit it
// unscaled. pixman does the filtering: bilinear when enlarging or shrinking a little, a box
// convolution when shrinking more (bilinear alone would skip source pixels and alias).
struct SDL_Surface;

namespace engine {

// Writes `src` resampled to w x h into ARGB8888 pixels the caller holds (a locked texture, so
// that a large picture is not held twice), rows `pitch` bytes apart. False when it cannot be
// done (w or h not positive, out of memory). Colours are filtered premultiplied, so transparent
// pixels lend no colour to edges; the picture's borders are extended rather than faded.
bool resampleInto(SDL_Surface* src, void* pixels, int pitch, int w, int h);

}  // namespace engine
