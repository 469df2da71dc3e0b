#pragma once
// The logical portrait screen: a 320x480 base scaled by the largest whole step that fits the
// device, letterboxed onto its pixels.
namespace engine {

struct ContentArea {
  double width = 320, height = 480;  // content units
  double step = 1;                   // scale step taken (1, 1.5, 2, 3, 4, 6, 8)
  // Letterbox: pixels per content unit and the offset of the content origin on the screen.
  double pixelScale = 1;
  double offsetX = 0, offsetY = 0;
  // The whole screen in content units (wider or taller than the content when letterboxed).
  double viewableWidth = 320, viewableHeight = 480;
  double screenOriginX = 0, screenOriginY = 0;

  static ContentArea compute(int pixelWidth, int pixelHeight);
  // Whether images use their "@2x" files.
  bool useHighRes() const { return pixelScale >= 2; }
};

}  // namespace engine
