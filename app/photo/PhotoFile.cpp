#include "app/photo/PhotoFile.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace app::photo {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The size from the PNG's first chunk, which must be its header: read by hand, since libpng
// would allocate whatever a later chunk states before reading it.
std::optional<PhotoSize> pngSize(std::FILE* f) {
  unsigned char head[24] = {};
  if (std::fread(head, 1, sizeof head, f) != sizeof head) return std::nullopt;
  auto be32 = [&](int i) {
    return (std::uint32_t{head[i]} << 24) | (std::uint32_t{head[i + 1]} << 16) |
           (std::uint32_t{head[i + 2]} << 8) | std::uint32_t{head[i + 3]};
  };
  if (be32(8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t w = be32(16), h = be32(20);
  if (w > (1u << 30) || h > (1u << 30)) return PhotoSize{1 << 30, 1 << 30};
  return PhotoSize{static_cast<int>(w), static_cast<int>(h)};
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}

std::optional<PhotoSize> jpegSize(std::FILE* f) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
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
  if (size->width > kMaxPhotoSide || size->height > kMaxPhotoSide)
    return {.problem = PhotoProblem::TooLarge, .size = *size};
  return {.size = *size};
}

}  // namespace app::photo
