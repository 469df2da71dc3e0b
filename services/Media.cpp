#include "services/Media.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace services {

namespace {

std::optional<std::string> mimeOf(std::string_view b) {
  static constexpr std::string_view png("\x89PNG\r\n\x1a\n", 8);
  // The signature alone is not enough: at least one byte must follow it.
  if (b.size() > 8 && b.substr(0, 8) == png) return "image/png";
  if (b.size() > 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
      static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF) {
    return "image/jpeg";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> pictureMime(const std::string& b) { return mimeOf(b); }

namespace {

constexpr int kJpegQuality = 90;

using Result = std::variant<CleanPhoto, PhotoProblem>;

// A side of 0 is refused as well. Comparing as unsigned long comes before any narrowing; a size
// that passes fits an int.
bool tooLarge(unsigned long w, unsigned long h, int maxSide) {
  return w == 0 || h == 0 || w > static_cast<unsigned long>(maxSide) ||
         h > static_cast<unsigned long>(maxSide);
}

// Whether every chunk up to the end fits in the bytes there are. libpng allocates a chunk's
// buffer from its stated length before reading it, so a few bytes stating a gigabyte would cost
// a gigabyte; checked here first, no chunk costs more than the picture's own size.
bool pngChunksFit(std::string_view b) {
  auto be32 = [&](std::size_t i) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3]));
  };
  std::size_t at = 8;  // after the signature
  while (at + 12 <= b.size()) {
    const std::uint32_t length = be32(at);
    if (length > b.size() - at - 12) return false;
    if (b.substr(at + 4, 4) == "IEND") return true;
    at += 12 + length;
  }
  // Cut short: libpng reports that itself, without allocating beyond what is here.
  return true;
}

Result reencodePng(std::string_view bytes, int maxSide) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!pngChunksFit(bytes) ||
      !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return PhotoProblem::undecodable;
  }
  // Frees libpng's state on every way out.
  struct Guard {
    png_image* i;
    ~Guard() { png_image_free(i); }
  } guard{&image};
  if (tooLarge(image.width, image.height, maxSide)) return PhotoProblem::tooLarge;
  image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return PhotoProblem::undecodable;
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = image.format;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&out, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    png_image_free(&out);
    return PhotoProblem::undecodable;
  }
  std::string encoded(size, '\0');
  const bool written =
      png_image_write_to_memory(&out, encoded.data(), &size, 0, pixels.data(), 0, nullptr);
  png_image_free(&out);
  if (!written) return PhotoProblem::undecodable;
  encoded.resize(size);
  return CleanPhoto{Picture{"image/png", std::move(encoded)}, static_cast<int>(image.width),
                    static_cast<int>(image.height)};
}

// libjpeg reports errors through a callback that must not return: it jumps back here.
struct JpegErrors {
  // Must stay the first member: `jpegFail` gets a pointer to this part and casts it to the whole
  // struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
// Warnings (level -1: torn or corrupt data) are counted, as the library's own handler does, and
// nothing is printed.
void jpegQuiet(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}
void jpegNoOutput(j_common_ptr) {}

// libjpeg's error handler for our reads and writes: failures jump back, warnings are counted and
// nothing is printed.
jpeg_error_mgr* quiet(JpegErrors& errors) {
  jpeg_error_mgr* mgr = jpeg_std_error(&errors.mgr);
  mgr->error_exit = &jpegFail;
  mgr->emit_message = &jpegQuiet;
  mgr->output_message = &jpegNoOutput;
  return mgr;
}

// A progressive JPEG may hold any number of scans, each a pass over the whole picture: a small
// file could keep a worker busy for minutes. Real encoders write about ten.
constexpr int kMaxScans = 100;
// Libjpeg calls this repeatedly while it works. Scan 101 ends the decoding through `jpegFail`, and
// the photo counts as undecodable.
void jpegProgress(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    jpegFail(info);
  }
}

// The decoding half; false for anything that is not a whole, clean JPEG. Kept free of objects
// with destructors, which a longjmp would skip.
enum class JpegRead { ok, undecodable, tooLarge };

// Pixels come out as RGB, or as CMYK (4 bytes) for a CMYK or YCCK picture, which libjpeg does not
// convert; `inverted` when they are stored inverted, as Adobe's software (its marker) does.
JpegRead decodeJpeg(std::string_view bytes, int maxSide, std::vector<unsigned char>& pixels,
                    int& width, int& height, bool& cmyk, bool& inverted) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = quiet(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return JpegRead::undecodable;
  }
  jpeg_create_decompress(&info);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = &jpegProgress;
  info.progress = &progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return JpegRead::undecodable;
  }
  if (tooLarge(info.image_width, info.image_height, maxSide)) {
    jpeg_destroy_decompress(&info);
    return JpegRead::tooLarge;
  }
  cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  inverted = info.saw_Adobe_marker;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  const size_t stride = static_cast<size_t>(width) * (cmyk ? 4 : 3);
  pixels.resize(stride * static_cast<size_t>(height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  const bool clean = errors.mgr.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return clean ? JpegRead::ok : JpegRead::undecodable;
}

bool encodeJpeg(const std::vector<unsigned char>& pixels, int width, int height,
                unsigned char*& buffer, unsigned long& size) {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = quiet(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    auto row = const_cast<JSAMPROW>(pixels.data() + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

Result reencodeJpeg(std::string_view bytes, int maxSide) {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  bool cmyk = false, inverted = false;
  switch (decodeJpeg(bytes, maxSide, pixels, width, height, cmyk, inverted)) {
    case JpegRead::tooLarge:
      return PhotoProblem::tooLarge;
    case JpegRead::undecodable:
      return PhotoProblem::undecodable;
    case JpegRead::ok:
      break;
  }
  if (cmyk) {
    // In place: each RGB pixel is written no later than its CMYK one is read.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* in = &pixels[i * 4];
      const unsigned k = inverted ? in[3] : 255u - in[3];
      unsigned char* out = &pixels[i * 3];
      for (int c = 0; c < 3; ++c) {
        const unsigned ink = inverted ? in[c] : 255u - in[c];
        out[c] = static_cast<unsigned char>(ink * k / 255);
      }
    }
    pixels.resize(count * 3);
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encodeJpeg(pixels, width, height, buffer, size);
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(buffer, &std::free);
  if (!ok || !buffer) return PhotoProblem::undecodable;
  return CleanPhoto{Picture{"image/jpeg", std::string(reinterpret_cast<char*>(buffer), size)},
                    width, height};
}

bool jpegSize(std::string_view bytes, int& width, int& height) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = quiet(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  width = static_cast<int>(std::min<JDIMENSION>(info.image_width, 1 << 30));
  height = static_cast<int>(std::min<JDIMENSION>(info.image_height, 1 << 30));
  jpeg_destroy_decompress(&info);
  return ok;
}

constexpr int64_t kMostPixelsPerByte = 1024;

}  // namespace

std::optional<PictureSize> pictureSize(std::string_view bytes) {
  auto mime = mimeOf(bytes);
  if (!mime) return std::nullopt;
  PictureSize size;
  if (*mime == "image/png") {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!pngChunksFit(bytes) ||
        !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
      return std::nullopt;
    }
    // Beyond any limit either way; kept within an int.
    size = {static_cast<int>(std::min<png_uint_32>(image.width, 1u << 30)),
            static_cast<int>(std::min<png_uint_32>(image.height, 1u << 30))};
    png_image_free(&image);
  } else if (!jpegSize(bytes, size.width, size.height)) {
    return std::nullopt;
  }
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

std::variant<PictureSize, PhotoProblem> checkPicture(std::string_view bytes,
                                                     const PictureLimits& limits) {
  if (!mimeOf(bytes)) return PhotoProblem::notPicture;
  const auto stated = pictureSize(bytes);
  if (!stated) return PhotoProblem::undecodable;
  const PictureSize size = *stated;
  if (tooLarge(static_cast<unsigned long>(size.width), static_cast<unsigned long>(size.height),
               limits.maxSide)) {
    return PhotoProblem::tooLarge;
  }
  const int64_t pixels = int64_t{size.width} * size.height;
  if (pixels > limits.maxPixels) return PhotoProblem::tooLarge;
  if (pixels > kMostPixelsPerByte * static_cast<int64_t>(bytes.size())) {
    return PhotoProblem::implausible;
  }
  return size;
}

std::optional<DecodeGate::Turn> DecodeGate::enter() {
  std::unique_lock lock(mutex_);
  if (running_ >= slots_) {
    if (queued_ >= waiting_) return std::nullopt;
    ++queued_;
    freed_.wait(lock, [&] { return running_ < slots_; });
    --queued_;
  }
  ++running_;
  most_ = std::max(most_, running_);
  return Turn(this);
}

void DecodeGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  freed_.notify_one();
}

size_t DecodeGate::mostAtOnce() {
  std::lock_guard lock(mutex_);
  return most_;
}

std::variant<CleanPhoto, PhotoProblem> reencodePhoto(std::string_view bytes, int maxSide) {
  auto mime = mimeOf(bytes);
  if (!mime) return PhotoProblem::notPicture;
  return *mime == "image/png" ? reencodePng(bytes, maxSide) : reencodeJpeg(bytes, maxSide);
}

}  // namespace services
