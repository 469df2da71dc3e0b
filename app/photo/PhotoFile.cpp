/*
 * Finds a picture's dimensions from its header alone and judges whether the app can take it. The
 * first bytes, not the file's name, choose between libpng and libjpeg, and any other kind counts
 * as no picture. Both libraries report errors by a long jump back into the function that called
 * them, which frees the reader and returns nothing.
 */
#include "app/photo/PhotoFile.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace app::photo {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A broken file is an answer, not a console message.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

std::optional<PhotoSize> pngSize(std::FILE* f) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    // There is no info struct yet, so only the read struct is freed.
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  // libpng reports a broken header by jumping back here.
  if (setjmp(png_jmpbuf(png))) {
    // png and info are unchanged since setjmp, so their values can be relied on after the jump.
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  const PhotoSize size{static_cast<int>(png_get_image_width(png, info)),
                       static_cast<int>(png_get_image_height(png, info))};
  png_destroy_read_struct(&png, &info, nullptr);
  return size;
}

// mgr has to stay the first member: jpegFail turns a pointer to it back into a pointer to the
// whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Must not return to libjpeg; the library's default handler would end the process.
void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}

std::optional<PhotoSize> jpegSize(std::FILE* f) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills in the defaults and would overwrite them.
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  // Comes before the decompressor is created, because creating it can already fail.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  const PhotoSize size{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
  jpeg_destroy_decompress(&cinfo);
  return size;
}

}  // namespace

std::optional<PhotoSize> readPhotoSize(const std::filesystem::path& file) {
  File f(std::fopen(file.c_str(), "rb"));
  if (!f) return std::nullopt;
  unsigned char sig[8] = {};
  const std::size_t n = std::fread(sig, 1, sizeof sig, f.get());
  // The libraries check the signature themselves, so they have to start at byte 0.
  std::rewind(f.get());
  std::optional<PhotoSize> size;
  if (n == sizeof sig && png_sig_cmp(sig, 0, sizeof sig) == 0)
    size = pngSize(f.get());
  else if (n >= 3 && sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF)
    size = jpegSize(f.get());
  if (size && (size->width <= 0 || size->height <= 0)) size.reset();
  return size;
}

PhotoCheck checkPhotoFile(const std::filesystem::path& file) {
  const auto size = readPhotoSize(file);
  if (!size) return {.problem = PhotoProblem::NotAPicture, .size = {}};
  // Each side is held against the limit on its own; a side of exactly kMaxPhotoSide passes.
  if (size->width > kMaxPhotoSide || size->height > kMaxPhotoSide)
    return {.problem = PhotoProblem::TooLarge, .size = *size};
  return {.size = *size};
}

}  // namespace app::photo
