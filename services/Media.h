#pragma once
// The picture formats the servers take: recognising them, and turning an upload into a clean copy.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "services/Store.h"

namespace services {

// "image/png" or "image/jpeg" by the file's signature; nothing for anything else.
std::optional<std::string> pictureMime(const std::string& bytes);

enum class PhotoProblem {
  notPicture,   // neither a PNG nor a JPEG signature
  undecodable,  // the signature, but not a whole picture behind it
  tooLarge,     // wider or taller than allowed, or more pixels
  implausible,  // far more pixels than its bytes could hold in any photo: a decompression bomb
};

struct PictureLimits {
  int maxSide = 4096;
  int64_t maxPixels = int64_t{4096} * 3072;  // a 12-megapixel camera's 4032x3024 fits
};

struct PictureSize {
  int width = 0, height = 0;
};

// The picture's size, from its header alone (no pixel is decoded), checked against `limits` and
// against its own byte count: deflate packs at most about 1,032 bytes into one, so an RGB PNG
// holds at most about 350 pixels per byte of file and a JPEG far fewer; only a palette or 1-bit
// picture of one flat colour goes beyond 1,024, which is no photo but costs its full size to
// decode.
std::variant<PictureSize, PhotoProblem> checkPicture(std::string_view bytes,
                                                     const PictureLimits& limits);

// At most `slots` pictures decoded at once, however many requests bring one: each decode holds
// its full-size pixels. Up to `waiting` more wait their turn; beyond, a request is turned away at
// once (its worker and its body are not held for nothing). Safe from many threads.
class DecodeGate {
 public:
  DecodeGate(size_t slots, size_t waiting) : slots_(slots), waiting_(waiting) {}

  class Turn {
   public:
    explicit Turn(DecodeGate* gate) : gate_(gate) {}
    Turn(Turn&& o) noexcept : gate_(o.gate_) { o.gate_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (gate_) gate_->leave();
    }

   private:
    DecodeGate* gate_;
  };

  // Waits for a free slot; nothing when too many wait already.
  std::optional<Turn> enter();
  // The most decodes that were ever under way at once.
  size_t mostAtOnce();

 private:
  void leave();

  const size_t slots_, waiting_;
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t running_ = 0, queued_ = 0, most_ = 0;
};

struct CleanPhoto {
  Picture picture;
  int width = 0, height = 0;
};

// Decodes a PNG or JPEG completely (libpng, libjpeg) and encodes the pixels again in the same
// format, so that what is stored and served is a picture and nothing else: no metadata (such as a
// location), no bytes after the image, no file that only starts like one. Pictures wider or taller
// than `maxSide` are refused from their header, before any pixels are decoded. A JPEG that the
// library can only read with warnings (torn, corrupt data) counts as undecodable. A CMYK (or
// YCCK) JPEG, as print software writes them, is converted to RGB.
std::variant<CleanPhoto, PhotoProblem> reencodePhoto(std::string_view bytes, int maxSide);

// The size a PNG or JPEG states in its header, without decoding it; nothing when the bytes
// state none.
std::optional<PictureSize> pictureSize(std::string_view bytes);

}  // namespace services
