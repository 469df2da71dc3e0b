/*
 * Paints three prize pictures with cairo and returns each as the bytes of a PNG file. Each picture
 * function passes a lambda to `render`, which owns the surface and context, lays the tile, runs
 * the lambda on top and encodes the result in memory through `appendBytes`. Later shapes cover
 * earlier ones, so the order of the drawing calls is the layering. Calls share no state.
 */
#include "services/DemoArt.h"

#include <cairo.h>

#include <cmath>
#include <functional>

namespace services {

namespace {

constexpr int kSize = 256;

// Cairo hands over the PNG in pieces; `closure` is the string passed to
// cairo_surface_write_to_png_stream.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string render(const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  // A light rounded tile behind every prize.
  cairo_new_sub_path(cr);
  // The tile spans 6 to 250 on both axes; with a radius of 28 the corner centres lie at 34 and
  // 222.
  const double r = 28, m = 6, e = kSize - m;
  cairo_arc(cr, e - r, m + r, r, -M_PI / 2, 0);
  cairo_arc(cr, e - r, e - r, r, 0, M_PI / 2);
  cairo_arc(cr, m + r, e - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, m + r, m + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.93, 0.96, 1.0);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  draw(cr);
  std::string png;
  // A cairo context keeps its first error, so one check covers all the drawing; it has to be read
  // before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS &&
      cairo_surface_write_to_png_stream(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
    // Pieces may already have been appended when the write fails; a partial file must not be
    // returned.
    png.clear();
  }
  cairo_surface_destroy(surface);
  return png;
}

// Only adds the outline to the path; the caller fills or strokes it. Cairo links the four quarter
// arcs with straight sides, and the new sub-path keeps the first arc from being joined to an
// earlier point.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

std::string bicyclePicture() {
  return render([](cairo_t* cr) {
    const double rearX = 72, frontX = 184, wheelY = 164, wheelR = 46;
    // Wheels with hubs and a few spokes.
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.2);
    cairo_set_line_width(cr, 9);
    for (double x : {rearX, frontX}) {
      cairo_arc(cr, x, wheelY, wheelR, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_set_line_width(cr, 2);
      for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        cairo_move_to(cr, x, wheelY);
        // Spokes end 42 from the hub, just under the rim, whose 9 wide stroke reaches inwards to
        // 41.5.
        cairo_line_to(cr, x + std::cos(a) * (wheelR - 4), wheelY + std::sin(a) * (wheelR - 4));
      }
      cairo_stroke(cr);
      cairo_set_line_width(cr, 9);
    }
    // Frame: rear hub, pedal crank, seat post top, head tube top, front hub.
    const double crankX = 124, crankY = 164, seatX = 108, seatY = 98, headX = 170, headY = 98;
    cairo_set_source_rgb(cr, 0.85, 0.2, 0.25);
    cairo_set_line_width(cr, 8);
    cairo_move_to(cr, rearX, wheelY);
    cairo_line_to(cr, crankX, crankY);
    cairo_line_to(cr, seatX, seatY);
    cairo_close_path(cr);
    cairo_move_to(cr, seatX, seatY);
    cairo_line_to(cr, headX, headY);
    cairo_line_to(cr, crankX, crankY);
    // The fork starts at (166, 84), the same point as the handlebar below, so the two meet.
    cairo_move_to(cr, headX - 4, headY - 14);
    cairo_line_to(cr, frontX, wheelY);
    cairo_stroke(cr);
    // Saddle, handlebar and pedal.
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.2);
    cairo_set_line_width(cr, 9);
    cairo_move_to(cr, seatX - 4, seatY - 12);
    cairo_line_to(cr, seatX - 2, seatY);
    cairo_move_to(cr, seatX - 18, seatY - 14);
    cairo_line_to(cr, seatX + 12, seatY - 14);
    cairo_move_to(cr, headX - 4, headY - 14);
    cairo_line_to(cr, headX + 18, headY - 22);
    cairo_stroke(cr);
    cairo_arc(cr, crankX, crankY, 9, 0, 2 * M_PI);
    cairo_fill(cr);
  });
}

std::string giftCardPicture() {
  return render([](cairo_t* cr) {
    // The card, tilted slightly.
    cairo_translate(cr, 128, 128);
    // With the origin moved to the centre, the card turns about its own middle and its shapes use
    // coordinates around 0.
    cairo_rotate(cr, -0.12);
    roundedRect(cr, -96, -62, 192, 124, 14);
    cairo_set_source_rgb(cr, 0.18, 0.55, 0.35);
    // Keeps the outline in the path so that the same shape can be stroked as a border.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.1, 0.35, 0.22);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    // Ribbon across and down.
    cairo_set_source_rgb(cr, 0.97, 0.8, 0.2);
    cairo_rectangle(cr, -96, -10, 192, 20);
    cairo_rectangle(cr, 26, -62, 20, 124);
    cairo_fill(cr);
    // Bow: two loops at the crossing.
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, 36, 0);
    // Both loops start and end at (36, 0), the middle of the ribbon crossing.
    cairo_curve_to(cr, 6, -42, -14, -8, 36, 0);
    cairo_move_to(cr, 36, 0);
    cairo_curve_to(cr, 66, -42, 86, -8, 36, 0);
    cairo_stroke(cr);
    // A chip and a number line.
    roundedRect(cr, -78, -44, 30, 22, 4);
    cairo_set_source_rgb(cr, 0.9, 0.85, 0.6);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_set_line_width(cr, 5);
    for (int i = 0; i < 3; ++i) {
      cairo_move_to(cr, -80 + i * 30, 34);
      cairo_line_to(cr, -62 + i * 30, 34);
    }
    cairo_stroke(cr);
  });
}

std::string headphonesPicture() {
  return render([](cairo_t* cr) {
    // Headband.
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.28);
    cairo_set_line_width(cr, 16);
    // Y grows downwards, so the angles from pi to 2 pi run over the top.
    cairo_arc(cr, 128, 136, 78, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.55);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 128, 136, 78, M_PI * 1.15, M_PI * 1.85);
    cairo_stroke(cr);
    // Ear cups with cushions.
    for (double x : {50.0, 206.0}) {
      // The cups are centred on x = 128 - 78 and 128 + 78, the two ends of the headband.
      roundedRect(cr, x - 22, 124, 44, 78, 18);
      cairo_set_source_rgb(cr, 0.2, 0.45, 0.85);
      cairo_fill(cr);
      roundedRect(cr, x - 12, 132, 24, 62, 10);
      cairo_set_source_rgb(cr, 0.12, 0.12, 0.18);
      cairo_fill(cr);
    }
  });
}

}  // namespace services
