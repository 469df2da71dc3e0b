// The photo server: connection test, Base64 upload and the public page.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Pictures.h"
#include "ServerFixture.h"
#include "services/Crypto.h"

namespace services::test {
namespace {

// A JPEG-signed file whose Base64 is full of "+" and "/".
std::string jpegWithPluses(size_t size) {
  std::string b("\xFF\xD8\xFF", 3);
  while (b.size() < size) b += "\xFB\xEF\xBE";
  b.resize(size);
  return b;
}

class PhotoServer : public ServerFixture {
 protected:
  // Photos in the data file, read beside the server as an operator would.
  int storedPhotos() {
    sqlite3* db = nullptr;
    int n = -1;
    const auto file = (dir_.path() / "pailpop.sqlite3").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM photos", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW) {
        n = sqlite3_column_int(s, 0);
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
  }

  // The game's upload: no headers of its own, the client library's default content type.
  std::string upload(const std::string& body) {
    auto res = client_->Post("/frothify/process.php", body, "application/x-www-form-urlencoded");
    if (!res) return "<no reply>";
    EXPECT_EQ(res->status, 200) << res->body;  // refusals too: the game reads them from the body
    return res->body;
  }
};

TEST_F(PhotoServer, ConnectionTestSaysExactlyYes) {
  auto res = client_->Get("/frothify/conntest.asp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "YES");
}

TEST_F(PhotoServer, UploadStoresACleanCopyUnderANewIdWithAPublicPage) {
  // Larger than the HTTP library's own cap on form bodies, with "+" and "/" in its Base64 (kept
  // as they are), a location in its metadata and something after its end.
  const std::string original = jpegOf(320, 320);
  const std::string photo =
      withJpegMetadata(original, "Exif\0\0GPS 51.5007N 0.1246W") + "<script>alert(1)</script>";
  const std::string b64 = base64(photo);
  ASSERT_GT(photo.size(), 8192u);
  ASSERT_NE(b64.find('+'), std::string::npos);
  ASSERT_NE(b64.find('/'), std::string::npos);
  const std::string reply = upload("image_file=" + b64);
  ASSERT_EQ(reply.rfind("success::", 0), 0u) << reply;
  const std::string id = reply.substr(9);
  EXPECT_TRUE(isHexId(id)) << id;
  EXPECT_NE(upload("image_file=" + b64), reply);  // every upload gets its own id

  auto page = client_->Get("/frothified/" + id + "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
  EXPECT_NE(page->body.find("<img src=\"photo\""), std::string::npos);
  // At its own size (not blown up), with the game's name linked to the game.
  EXPECT_NE(page->body.find("width=\"320\" height=\"320\""), std::string::npos);
  EXPECT_NE(page->body.find("<a href=\"" + base() + "\">Pailpop</a>"), std::string::npos);
  EXPECT_NE(page->body.find("<meta property=\"og:image:width\" content=\"320\">"),
            std::string::npos);
  EXPECT_NE(page->body.find("<meta property=\"og:image\" content=\"" + base() + "frothified/" + id +
                            "/photo\">"),
            std::string::npos);

  auto img = client_->Get("/frothified/" + id + "/photo");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
  EXPECT_EQ(img->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(img->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(img->body.find("GPS"), std::string::npos);
  EXPECT_EQ(img->body.find("script"), std::string::npos);
  auto served = decodePicture(img->body), sent = decodePicture(original);
  ASSERT_TRUE(served && sent);
  EXPECT_EQ(served->width, 320);
  EXPECT_EQ(served->height, 320);
  EXPECT_LT(meanDifference(*served, *sent), 10.0);  // the same picture, encoded once more

  // A PNG stays a PNG, pixel for pixel, without its text chunks.
  const std::string png = pngOf(40, 30, true);
  const std::string pngReply = upload("image_file=" + base64(withPngText(png, "Comment\0secret")));
  ASSERT_EQ(pngReply.rfind("success::", 0), 0u) << pngReply;
  auto pngPage = client_->Get("/frothified/" + pngReply.substr(9) + "/");
  ASSERT_TRUE(pngPage);
  EXPECT_NE(pngPage->body.find("width=\"40\" height=\"30\""), std::string::npos);
  auto pngImg = client_->Get("/frothified/" + pngReply.substr(9) + "/photo");
  ASSERT_TRUE(pngImg);
  EXPECT_EQ(pngImg->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(pngImg->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(pngImg->body.find("secret"), std::string::npos);
  auto servedPng = decodePicture(pngImg->body), sentPng = decodePicture(png);
  ASSERT_TRUE(servedPng && sentPng);
  EXPECT_EQ(meanDifference(*servedPng, *sentPng), 0.0);
}

TEST_F(PhotoServer, UnknownOrMalformedIdsAreNotFound) {
  for (const std::string path :
       {"/frothified/0123456789abcdef0123456789abcdef/", "/frothified/../pailpop.sqlite3/",
        "/frothified/%2E%2E%2Fpailpop%2Esqlite3/", "/frothified/0123456789ABCDEF0123456789ABCDEF/",
        "/frothified/0123456789abcdef0123456789abcdef/photo"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
}

TEST_F(PhotoServer, BadUploadsAnswerAnErrorAPlayerCanReadAndStoreNothing) {
  stop();
  ServiceConfig small = unlimited();
  small.maxPhotoBytes = 64 * 1024;
  small.maxPhotoSide = 1000;
  start(small);
  const std::string jpeg = jpegOf(64, 64);
  const std::string png = pngOf(64, 64, false);
  struct Case {
    std::string name, body, message;
  } cases[] = {
      {"no field", base64(jpeg), "not understood"},
      {"other field", "photo=" + base64(jpeg), "not understood"},
      {"empty", "image_file=", "empty"},
      {"not base64", "image_file=%%%%", "could not be read"},
      {"plus as blank", "image_file=" + std::string(" /+/"), "could not be read"},
      {"torn base64", "image_file=" + base64(jpeg).substr(1), "could not be read"},
      {"not an image", "image_file=" + base64("GIF89a and so on"), "not a JPEG or PNG"},
      {"PNG signature, then HTML",
       "image_file=" + base64(std::string("\x89PNG\r\n\x1a\n", 8) + "<html><script>x()</script>"),
       "damaged"},
      {"JPEG signature, then a script", "image_file=" + base64("\xFF\xD8\xFF#!/bin/sh\nrm -rf /\n"),
       "damaged"},
      {"JPEG cut in half", "image_file=" + base64(jpeg.substr(0, jpeg.size() / 2)), "damaged"},
      {"PNG cut in half", "image_file=" + base64(png.substr(0, png.size() / 2)), "damaged"},
      {"PNG with a broken checksum",
       "image_file=" + base64(png.substr(0, 29) + "\x00\x00\x00\x00" + png.substr(33)), "damaged"},
      {"too wide", "image_file=" + base64(jpegOf(1001, 8)), "too big"},
      {"too high", "image_file=" + base64(pngOf(8, 1001, false)), "too big"},
      {"too large", "image_file=" + base64(jpegWithPluses(65 * 1024)), "too large"},
      {"far too large", "image_file=" + base64(jpegWithPluses(400 * 1024)), "too large"},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    const std::string reply = upload(c.body);
    EXPECT_EQ(reply.rfind("error::", 0), 0u) << c.name << ": " << reply;
    EXPECT_NE(reply.find(c.message), std::string::npos) << c.name << ": " << reply;
    // The client splits the reply at "::" and honours quotes: exactly two plain fields.
    EXPECT_EQ(reply.find("::", 7), std::string::npos) << c.name;
    EXPECT_EQ(reply.find('"'), std::string::npos) << c.name;
  }
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(storedPhotos(), 0);

  // A multipart form, as a browser would send it, gets the protocol's refusal too.
  httplib::MultipartFormDataItems items = {{"image_file", base64(jpeg), "", ""}};
  auto res = client_->Post("/frothify/process.php", items);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.rfind("error::", 0), 0u) << res->body;
  EXPECT_EQ(storedPhotos(), 0);

  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  EXPECT_EQ(upload("image_file=" + base64(jpegOf(1000, 8))).rfind("success::", 0), 0u);
}

}  // namespace
}  // namespace services::test

namespace services::test {
namespace {

// The byte limit is on the decoded file: exactly the limit goes in, one byte more does not.
TEST_F(PhotoServer, AnUploadOfExactlyTheByteLimitIsTakenAndOneByteMoreIsNot) {
  stop();
  ServiceConfig c = unlimited();
  c.maxPhotoBytes = 64 * 1024;
  start(c);
  const std::string jpeg = jpegOf(64, 64);
  const std::string atLimit = jpeg + std::string(c.maxPhotoBytes - jpeg.size(), 'x');
  EXPECT_EQ(upload("image_file=" + base64(atLimit)).rfind("success::", 0), 0u);
  EXPECT_NE(upload("image_file=" + base64(atLimit + "x")).find("too large"), std::string::npos);
}

// Print software's CMYK JPEG is a picture like any other: it is stored as RGB, in its colour.
TEST_F(PhotoServer, ACmykJpegIsConvertedToRgb) {
  const unsigned char red[4] = {0, 255, 255, 0};  // magenta and yellow inks
  const std::string reply = upload("image_file=" + base64(cmykJpegOf(48, 32, red)));
  ASSERT_EQ(reply.rfind("success::", 0), 0u) << reply;
  auto photo = client_->Get("/frothified/" + reply.substr(9) + "/photo");
  ASSERT_TRUE(photo);
  auto pixels = decodePicture(photo->body);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 48);
  EXPECT_EQ(pixels->height, 32);
  EXPECT_GT(pixels->rgb[0], 230);
  EXPECT_LT(pixels->rgb[1], 25);
  EXPECT_LT(pixels->rgb[2], 25);
}

class PhotoLoad : public PhotoServer {
 protected:
  // `count` uploads of `body` at once, each on its own connection; their replies.
  std::vector<std::string> uploadAtOnce(const std::string& body, int count) {
    std::vector<std::string> replies(static_cast<size_t>(count));
    std::vector<std::thread> senders;
    for (int i = 0; i < count; ++i) {
      senders.emplace_back([&, i] {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(60, 0);
        auto res = c.Post("/frothify/process.php", body, "application/x-www-form-urlencoded");
        replies[static_cast<size_t>(i)] = res ? res->body : "<no reply>";
      });
    }
    // A player's ping meanwhile: answered while the uploads are decoded or refused.
    httplib::Client ping("127.0.0.1", port_);
    ping.set_read_timeout(5, 0);
    auto res = ping.Post("/pailpop-api/", fixed(""), "application/x-www-form-urlencoded");
    EXPECT_TRUE(res && res->body.find("\"status\":true") != std::string::npos);
    for (auto& t : senders) t.join();
    return replies;
  }
};

// A few KiB that claim 16 million pixels are refused from their header, before any decoding.
TEST_F(PhotoLoad, DecompressionBombsAreRefusedFromTheirHeader) {
  const std::string bomb = bombPng(4096, 3072);
  ASSERT_LT(bomb.size(), 16u * 1024);
  for (const std::string& reply : uploadAtOnce("image_file=" + base64(bomb), 16)) {
    EXPECT_NE(reply.find("damaged"), std::string::npos) << reply;
  }
  EXPECT_EQ(storedPhotos(), 0);
}

// Honest-looking pictures that each decode to megabytes: no more than two are decoded at once,
// a few more wait their turn and the rest are told to come back.
TEST_F(PhotoLoad, UploadsAreDecodedAFewAtATime) {
  stop();
  ServiceConfig c = unlimited();
  c.decodeSlots = 2;
  c.decodeWaiting = 4;
  start(c);
  const std::string heavy = heavyPng(2000, 2000);
  int stored = 0, busy = 0;
  for (const std::string& reply : uploadAtOnce("image_file=" + base64(heavy), 16)) {
    if (reply.rfind("success::", 0) == 0) {
      ++stored;
    } else {
      EXPECT_NE(reply.find("busy"), std::string::npos) << reply;
      ++busy;
    }
  }
  EXPECT_GE(stored, 2);
  EXPECT_EQ(stored + busy, 16);
  EXPECT_LE(service_->mostDecodesAtOnce(), 2u);
}

// Each address has a budget of decoded pixels; it refills with time.
TEST_F(PhotoLoad, AnAddressHasABudgetOfDecodedPixels) {
  stop();
  ServiceConfig c = unlimited();
  c.pixelLimit = {0.001, 10};  // ten megapixels, refilled very slowly
  start(c);
  const std::string four = "image_file=" + base64(heavyPng(2000, 2000));  // 4 megapixels
  EXPECT_EQ(upload(four).rfind("success::", 0), 0u);
  EXPECT_EQ(upload(four).rfind("success::", 0), 0u);
  EXPECT_NE(upload(four).find("Too many uploads"), std::string::npos);
  // A small one still fits what is left.
  EXPECT_EQ(upload("image_file=" + base64(jpegOf(640, 480))).rfind("success::", 0), 0u);
}

}  // namespace
}  // namespace services::test
