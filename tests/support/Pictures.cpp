/*
 * Encodes pictures into strings through libpng and libjpeg, asking a callback for pixels as 32-bit
 * values with red in the top byte. Both encoders are fed one row at a time, so memory grows with
 * the width and the compressed output, not with the decoded picture. The header-only picture is
 * cut from a real 1 x 1 PNG and then patched.
 */
#include "support/Pictures.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace test {
namespace {

void pngAppend(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void pngNoFlush(png_structp) {}

}  // namespace

std::string pngBytes(int w, int h, const PixelFn& pixel, bool interlaced, bool solid) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp; with the null handlers given above, they land here.
  if (setjmp(png_jmpbuf(png))) std::abort();  // a test helper's own mistake
  png_set_write_fn(png, &out, pngAppend, pngNoFlush);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGBA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(4 * static_cast<std::size_t>(w));
  // Adam7 takes seven passes, and each must be given all rows in full; libpng picks out the pixels
  // that belong to the pass.
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      // A picture of one colour is written from one row (a large one would take long otherwise).
      if (solid && y > 0) {
        png_write_row(png, row.data());
        continue;
      }
      for (int x = 0; x < w; ++x) {
        // Shifts of 24, 16, 8 and 0 give R, G, B, A whatever the host's byte order: 0x11223344
        // becomes 11 22 33 44.
        const std::uint32_t p = pixel(x, y);
        for (int c = 0; c < 4; ++c)
          row[4 * static_cast<std::size_t>(x) + c] = static_cast<unsigned char>(p >> (24 - 8 * c));
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string jpegBytes(int w, int h, const PixelFn& pixel, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(3 * static_cast<std::size_t>(w));
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = pixel(x, y);
      for (int k = 0; k < 3; ++k)
        row[3 * static_cast<std::size_t>(x) + k] = static_cast<unsigned char>(p >> (24 - 8 * k));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // Finishing flushes the last data and settles buf and size, so the copy comes after it. The
  // library allocates buf with malloc and leaves freeing it to the caller.
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

std::string pngSolid(int w, int h, std::uint32_t colour) {
  return pngBytes(
      w, h, [colour](int, int) { return colour; }, false, true);
}

std::string pngHeaderOnly(int w, int h) {
  std::string full = pngBytes(1, 1, [](int, int) { return rgba(0, 0, 0); });
  // Signature (8) + IHDR chunk (4 length, 4 type, 13 data, 4 CRC); then rewrite its size.
  std::string out = full.substr(0, 33);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  // Width follows the signature (8), chunk length (4) and type (4); 8000 is stored big-endian as
  // 00 00 1F 40.
  put(16, static_cast<std::uint32_t>(w));
  put(20, static_cast<std::uint32_t>(h));
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  // It is computed after both sizes are patched, since it must match them.
  const std::uint32_t crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const unsigned char*>(out.data()) + 12, 17));
  put(29, crc);
  return out;
}

}  // namespace test
