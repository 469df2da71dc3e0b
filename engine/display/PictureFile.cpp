/*
 * Decodes PNG and JPEG bytes into surfaces no larger than given limits, without holding a large
 * picture at full size where that can be helped. decodePicture() reads the header, refuses by file
 * size and pixel count before decoding pixels, and works out a whole-number reduction factor.
 * Pictures within the limits go to SDL_image; larger ones mostly pass row by row through a
 * Reducer. libpng and libjpeg report errors by a long jump, so what a read owns lives in PngRead
 * or JpegRead, held by the caller of the function that is jumped back into.
 */
#include "engine/display/PictureFile.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace engine {
namespace {

using PictureSurface = std::shared_ptr<SDL_Surface>;

PictureSurface own(SDL_Surface* s) {
  if (!s) return nullptr;
  return PictureSurface(s, SDL_FreeSurface);
}

void setWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

bool isPng(std::string_view b) {
  // The length is tested first, as png_sig_cmp() reads 8 bytes.
  return b.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(b.data()), 0, 8) == 0;
}
bool isJpeg(std::string_view b) {
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

// Averages blocks of factor x factor source pixels into one, a source row at a time, so only one
// row of sums is ever held. Colours are weighted by their alpha so a transparent pixel's colour
// does not bleed into its neighbours.
class Reducer {
 public:
  // Output sizes round up so that a partial block at the right or bottom edge gets its own pixel:
  // 1001 columns by 4 give (1001 + 3) / 4 = 251, the last made from one column. The factor must be
  // at least 1.
  Reducer(int srcW, int srcH, int factor)
      : srcW_(srcW),
        srcH_(srcH),
        k_(factor),
        outW_((srcW + factor - 1) / factor),
        outH_((srcH + factor - 1) / factor),
        sums_(static_cast<std::size_t>(outW_) * 4, 0),
        out_(own(SDL_CreateRGBSurfaceWithFormat(0, outW_, outH_, 32, SDL_PIXELFORMAT_RGBA32))) {}

  bool ok() const { return out_ != nullptr; }
  // One source row of RGBA bytes.
  void addRow(const unsigned char* rgba) {
    for (int x = 0; x < srcW_; ++x) {
      const unsigned char* p = rgba + 4 * static_cast<std::size_t>(x);
      std::uint64_t* s = &sums_[4 * static_cast<std::size_t>(x / k_)];
      const std::uint64_t a = p[3];
      // A term can reach 255 * 255 = 65025, so an opaque white block of 258 by 258 would already
      // overflow a 32-bit sum.
      s[0] += p[0] * a;
      s[1] += p[1] * a;
      s[2] += p[2] * a;
      s[3] += a;
    }
    ++rowsIn_;
    ++rowsSeen_;
    // Writes when a block is full or the source ends: 10 rows by 4 are written after rows 4, 8 and
    // 10.
    if (rowsIn_ == k_ || rowsSeen_ == srcH_) emit();
  }
  // Gives null until every source row has been seen, so a half-filled surface does not get out.
  PictureSurface take() { return rowsSeen_ == srcH_ ? out_ : nullptr; }

 private:
  void emit() {
    if (outRow_ >= outH_) return;
    // Rows are stepped by pitch, which may be more than 4 bytes times the width.
    auto* dst = static_cast<unsigned char*>(out_->pixels) +
                static_cast<std::size_t>(outRow_) * static_cast<std::size_t>(out_->pitch);
    for (int ox = 0; ox < outW_; ++ox) {
      std::uint64_t* s = &sums_[4 * static_cast<std::size_t>(ox)];
      // The last block may be narrower: 10 columns by 4 leave 10 - 8 = 2 for ox 2.
      const std::uint64_t cols = static_cast<std::uint64_t>(std::min(k_, srcW_ - ox * k_));
      const std::uint64_t n = cols * static_cast<std::uint64_t>(rowsIn_);
      const std::uint64_t a = s[3];
      unsigned char* d = dst + 4 * static_cast<std::size_t>(ox);
      // Colour is divided by the summed alpha, and alpha by the pixel count, each with half the
      // divisor added to round. Opaque red beside a clear pixel stays red 255, with alpha (255 +
      // 1) / 2 = 128. A block with no alpha has no colour to average and gets 0.
      for (int c = 0; c < 3; ++c) d[c] = a ? static_cast<unsigned char>((s[c] + a / 2) / a) : 0;
      d[3] = static_cast<unsigned char>((a + n / 2) / n);
      s[0] = s[1] = s[2] = s[3] = 0;
    }
    ++outRow_;
    rowsIn_ = 0;
  }

  int srcW_, srcH_, k_, outW_, outH_;
  std::vector<std::uint64_t> sums_;
  PictureSurface out_;
  int rowsIn_ = 0, rowsSeen_ = 0, outRow_ = 0;
};

// ---- PNG ----

struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
};

void pngSource(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding n to at, which could wrap around. png_error()
  // does not return, so the copy below is not reached.
  if (in->bytes.size() - in->at < n) png_error(png, "picture cut short");
  std::memcpy(out, in->bytes.data() + in->at, n);
  in->at += n;
}
// A broken file is an answer, not a console message.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

// Everything a PNG read touches that must survive libpng's jump back.
struct PngRead {
  PngInput input;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<unsigned char> row;
  std::unique_ptr<Reducer> reducer;
  ~PngRead() {
    // Also runs after a jump, because the struct belongs to the caller of pngRead(). info is still
    // null if creating it failed.
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Whether every chunk states no more bytes than follow it. libpng allocates a chunk's buffer from
// its stated length before reading it, so a few bytes stating a gigabyte would cost a gigabyte.
bool pngChunksFit(std::string_view b) {
  auto be32 = [&](std::size_t i) {
    // Lengths are stored high byte first: 0, 0, 1, 2 reads as 258. The cast to unsigned char keeps
    // bytes from 0x80 up from turning negative and filling the upper bits.
    return (std::uint32_t{static_cast<unsigned char>(b[i])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(b[i + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[i + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(b[i + 3])};
  };
  // Starts behind the 8-byte signature. Around its data a chunk has a 4-byte length, a 4-byte type
  // and a 4-byte checksum, hence the 12.
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t length = be32(at);
    // The loop condition guarantees at + 12 bytes, so this subtraction cannot go below zero.
    if (length > b.size() - at - 12) return false;
    if (b.substr(at + 4, 4) == "IEND") return true;
    at += 12 + length;
  }
  return true;  // cut short: libpng says so itself, allocating nothing beyond what is here
}

// Reads the header; with `reduce` set, then every row into a reducer by that factor.
bool pngRead(PngRead& r, PictureHeader* header, int reduce) {
  if (!pngChunksFit(r.input.bytes)) return false;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!r.png) return false;
  r.info = png_create_info_struct(r.png);
  if (!r.info) return false;
  // An error in a libpng call below comes back here and makes the read fail. Do not add locals
  // with destructors after this point: the jump would pass over them.
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r.input, pngSource);
  png_read_info(r.png, r.info);
  header->format = PictureFormat::Png;
  header->width = static_cast<int>(png_get_image_width(r.png, r.info));
  header->height = static_cast<int>(png_get_image_height(r.png, r.info));
  header->interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
  if (reduce <= 0) return true;
  // These settings bring every colour type to four 8-bit channels: palettes and low depths are
  // expanded, 16 bits are cut to 8, gray becomes RGB, and an opaque alpha is added where there is
  // none. The row size test below confirms it, since addRow() reads 4 bytes a pixel.
  png_set_expand(r.png);
  png_set_strip_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(r.png, r.info);
  if (png_get_rowbytes(r.png, r.info) != 4 * static_cast<std::size_t>(header->width)) return false;
  r.row.resize(4 * static_cast<std::size_t>(header->width));
  r.reducer = std::make_unique<Reducer>(header->width, header->height, reduce);
  if (!r.reducer->ok()) return false;
  // One pass over the rows is enough, because decodePicture() sends interlaced pictures another
  // way.
  for (int y = 0; y < header->height; ++y) {
    png_read_row(r.png, r.row.data(), nullptr);
    r.reducer->addRow(r.row.data());
  }
  return true;
}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: libjpeg knows just this part, and jpegFail() casts its address
  // back to the whole struct to find the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}

struct JpegRead {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  bool created = false;
  std::vector<unsigned char> line, rgba;
  std::unique_ptr<Reducer> reducer;
  ~JpegRead() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Reads the header; with `reduce` set, decodes scaled by libjpeg as far as it helps and averages
// the rest down.
bool jpegRead(JpegRead& r, std::string_view bytes, PictureHeader* header, int reduce,
              const PictureLimits& limits) {
  r.cinfo.err = jpeg_std_error(&r.err.mgr);
  // The handler set by jpeg_std_error() ends the process on an error, so it is replaced before any
  // call that can fail.
  r.err.mgr.error_exit = jpegFail;
  r.err.mgr.emit_message = jpegQuiet;
  // Set before the decompressor is created, as creating it can already fail.
  if (setjmp(r.err.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  jpeg_mem_src(&r.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  header->format = PictureFormat::Jpeg;
  header->width = static_cast<int>(r.cinfo.image_width);
  header->height = static_cast<int>(r.cinfo.image_height);
  if (reduce <= 0) return true;
  // libjpeg turns YCCK into CMYK but neither into RGB, so both are read as CMYK and converted in
  // the loop below.
  const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
  r.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // libjpeg skips most of the work when asked for 1/2, 1/4 or 1/8 of the size.
  r.cinfo.scale_num = 1;
  r.cinfo.scale_denom = reduce >= 8 ? 8 : reduce >= 4 ? 4 : reduce >= 2 ? 2 : 1;
  jpeg_calc_output_dimensions(&r.cinfo);
  const int ow = static_cast<int>(r.cinfo.output_width);
  const int oh = static_cast<int>(r.cinfo.output_height);
  // Worked out anew from the scaled size. A width of 5000 with a limit of 1000 has reduce 5:
  // libjpeg scales by 1/4 to 1250, rest is (1250 + 999) / 1000 = 2, and the result is 625 wide.
  const int rest = std::max({1, (ow + limits.maxWidth - 1) / limits.maxWidth,
                             (oh + limits.maxHeight - 1) / limits.maxHeight});
  jpeg_start_decompress(&r.cinfo);
  const int comps = r.cinfo.output_components;
  if (comps != (cmyk ? 4 : 3)) return false;
  r.line.resize(static_cast<std::size_t>(ow) * static_cast<std::size_t>(comps));
  r.rgba.resize(static_cast<std::size_t>(ow) * 4);
  r.reducer = std::make_unique<Reducer>(ow, oh, rest);
  if (!r.reducer->ok()) return false;
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = r.line.data();
    if (jpeg_read_scanlines(&r.cinfo, &row, 1) != 1) return false;
    for (int x = 0; x < ow; ++x) {
      const unsigned char* s = &r.line[static_cast<std::size_t>(x) * comps];
      unsigned char* d = &r.rgba[4 * static_cast<std::size_t>(x)];
      if (cmyk) {
        // Stored inverted, as the common writers do: each ink is 255 minus its value.
        const unsigned k = s[3];
        // With 255 standing for no ink, a channel is the product of its ink and black: 255 and 255
        // give white, 128 and 128 give 16384 / 255 = 64.
        d[0] = static_cast<unsigned char>(s[0] * k / 255);
        d[1] = static_cast<unsigned char>(s[1] * k / 255);
        d[2] = static_cast<unsigned char>(s[2] * k / 255);
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
      d[3] = 255;
    }
    r.reducer->addRow(r.rgba.data());
  }
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

// A whole-picture decode reduced afterwards: for what cannot be read a row at a time.
PictureSurface reduceWhole(PictureSurface full, int factor) {
  PictureSurface rgba = own(SDL_ConvertSurfaceFormat(full.get(), SDL_PIXELFORMAT_RGBA32, 0));
  // Frees the source before reducing, so just one full-size copy is held from here on.
  full.reset();
  if (!rgba) return nullptr;
  Reducer r(rgba->w, rgba->h, factor);
  if (!r.ok()) return nullptr;
  for (int y = 0; y < rgba->h; ++y)
    r.addRow(static_cast<const unsigned char*>(rgba->pixels) +
             static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch));
  return r.take();
}

}  // namespace

std::optional<PictureHeader> readPictureHeader(std::string_view bytes) {
  PictureHeader h;
  bool ok = false;
  if (isPng(bytes)) {
    PngRead r;
    r.input.bytes = bytes;
    ok = pngRead(r, &h, 0);
  } else if (isJpeg(bytes)) {
    JpegRead r;
    ok = jpegRead(r, bytes, &h, 0, PictureLimits{});
  }
  // Later divisions and allocations count on both sides being positive.
  if (!ok || h.width <= 0 || h.height <= 0) return std::nullopt;
  return h;
}

std::optional<DecodedPicture> decodePicture(std::string_view bytes, const PictureLimits& limits,
                                            std::string* why) {
  if (bytes.size() > limits.maxFileBytes) {
    setWhy(why, "file too large");
    return std::nullopt;
  }
  const auto header = readPictureHeader(bytes);
  if (!header) {
    setWhy(why, "not a PNG or JPEG picture, or its header is broken");
    return std::nullopt;
  }
  const auto w = static_cast<std::uint64_t>(header->width);
  const auto h = static_cast<std::uint64_t>(header->height);
  // Multiplied in 64 bits: 70000 by 70000 is 4.9 billion, more than 32 bits hold.
  if (w * h > limits.maxSourcePixels) {
    setWhy(why, "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels refused");
    return std::nullopt;
  }
  // A limit of 0 or less counts as 1, which keeps the divisions below from dividing by zero.
  const int maxW = std::max(1, limits.maxWidth), maxH = std::max(1, limits.maxHeight);
  // The smallest whole factor that fits both sides: 3000 by 1000 with limits of 1024 gives the
  // larger of 3 and 1, so the result is 1000 by 334.
  const int factor =
      std::max({1, (header->width + maxW - 1) / maxW, (header->height + maxH - 1) / maxH});
  DecodedPicture out{.surface = nullptr,
                     .sourceWidth = header->width,
                     .sourceHeight = header->height,
                     .factor = 1};
  if (factor == 1) {
    // Within the limits: SDL_image reads it as it reads the app's own pictures.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 makes IMG_Load_RW close rw, on failure too.
    out.surface = own(rw ? IMG_Load_RW(rw, 1) : nullptr);
  } else if (header->format == PictureFormat::Png && header->interlaced) {
    // An interlaced picture is only whole after its last pass: decoded whole when that is
    // still modest, refused otherwise.
    const std::uint64_t modest = 4ull * static_cast<std::uint64_t>(maxW) * maxH;
    // Modest means up to four times the pixels of a full-size result: 4 million for limits of 1000
    // by 1000.
    if (w * h <= modest) {
      SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
      if (PictureSurface full = own(rw ? IMG_Load_RW(rw, 1) : nullptr))
        out.surface = reduceWhole(std::move(full), factor);
    } else {
      setWhy(why, "interlaced picture too large to decode");
      return std::nullopt;
    }
  } else if (header->format == PictureFormat::Png) {
    PngRead r;
    r.input.bytes = bytes;
    PictureHeader again;
    // Opens the picture afresh, as the reader used for the header is gone; again just receives the
    // same header.
    if (pngRead(r, &again, factor) && r.reducer) out.surface = r.reducer->take();
  } else {
    JpegRead r;
    PictureHeader again;
    if (jpegRead(r, bytes, &again, factor, PictureLimits{.maxWidth = maxW, .maxHeight = maxH}) &&
        r.reducer)
      out.surface = r.reducer->take();
  }
  if (!out.surface) {
    setWhy(why, "picture is damaged");
    return std::nullopt;
  }
  // Measured from the result, since libjpeg's scaling and the rest multiply: 5000 reduced to 625
  // reports 8 where factor was 5.
  out.factor = std::max(1, (header->width + out.surface->w - 1) / out.surface->w);
  return out;
}

std::optional<DecodedPicture> decodePictureFile(const std::filesystem::path& file,
                                                const PictureLimits& limits, std::string* why) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    setWhy(why, "cannot read the file");
    return std::nullopt;
  }
  // Tested before reading, so an oversized file is not loaded at all; decodePicture() repeats the
  // test for callers that bring their own bytes.
  if (size > limits.maxFileBytes) {
    setWhy(why, "file too large");
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A file that shrank since its size was taken fails here. An empty one passes and is refused by
  // decodePicture() for lack of a header.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    setWhy(why, "cannot read the file");
    return std::nullopt;
  }
  return decodePicture(bytes, limits, why);
}

}  // namespace engine
