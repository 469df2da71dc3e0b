// The photo server: connection test, Base64 upload and the public page.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include "ServerFixture.h"
#include "services/Crypto.h"

namespace services::test {
namespace {

std::string base64(const std::string& bytes) {
  // Four characters for every three bytes, rounded up: 100 bytes give 4 * 34 = 136.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A JPEG-signed file whose Base64 is full of "+" and "/".
std::string jpegWithPluses(size_t size) {
  // These three bytes encode to "/9j/", and each FB EF BE after them to "++++", because the
  // three-byte start keeps the later groups aligned.
  std::string b("\xFF\xD8\xFF", 3);
  while (b.size() < size) b += "\xFB\xEF\xBE";
  // The loop adds whole groups and may overshoot: for 100 it stops at 102 bytes and is cut back
  // here. A size below 3 would cut into the signature.
  b.resize(size);
  return b;
}

class PhotoServer : public ServerFixture {
 protected:
  // Photos in the data file, read beside the server as an operator would.
  int storedPhotos() {
    sqlite3* db = nullptr;
    // -1 stands for a failed open or query, so that neither can pass for an empty table.
    int n = -1;
    const auto file = (dir_.path() / "pailpop.sqlite3").string();
    // A read-only open does not create a missing file, so a wrong path ends in -1 rather than in a
    // new, empty database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM photos", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW) {
        n = sqlite3_column_int(s, 0);
      }
      sqlite3_finalize(s);
    }
    // SQLite wants the handle closed even after a failed open, hence outside the if.
    sqlite3_close(db);
    return n;
  }

  // The game's upload: no headers of its own, the client library's default content type.
  std::string upload(const std::string& body) {
    // The body goes out as given, without percent-encoding, so a "+" in the Base64 reaches the
    // server as a bare "+".
    auto res = client_->Post("/frothify/process.php", body, "application/x-www-form-urlencoded");
    // This text matches neither "success::" nor "error::", so a lost connection fails the caller's
    // prefix check with a readable message.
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

TEST_F(PhotoServer, UploadStoresThePhotoUnderANewIdWithAPublicPage) {
  // Larger than the HTTP library's own cap on form bodies, and with "+" kept as "+".
  const std::string photo = jpegWithPluses(200 * 1024);
  const std::string b64 = base64(photo);
  // Guards the test's own input: without a "+" the round trip below would prove nothing about how
  // that character is treated.
  ASSERT_NE(b64.find('+'), std::string::npos);
  const std::string reply = upload("image_file=" + b64);
  ASSERT_EQ(reply.rfind("success::", 0), 0u) << reply;
  // "success::" is nine characters long; the assertion above makes sure they are there.
  const std::string id = reply.substr(9);
  EXPECT_TRUE(isHexId(id)) << id;
  EXPECT_NE(upload("image_file=" + b64), reply);  // every upload gets its own id

  auto page = client_->Get("/frothified/" + id + "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The relative address works because the page's own address ends in a slash: "photo" then
  // resolves to the id's /photo path.
  EXPECT_NE(page->body.find("<img src=\"photo\""), std::string::npos);
  EXPECT_NE(page->body.find(base() + "frothified/" + id + "/photo"), std::string::npos);

  auto img = client_->Get("/frothified/" + id + "/photo");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
  EXPECT_EQ(img->get_header_value("Content-Type"), "image/jpeg");
  // Compared byte for byte, so a "+" altered on the way in would show up here.
  EXPECT_EQ(img->body, photo);

  // Just the eight signature bytes are genuine PNG. The upload names no type, so image/png has to
  // come from the leading bytes, not from decoding the picture.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
  const std::string pngReply = upload("image_file=" + base64(png));
  ASSERT_EQ(pngReply.rfind("success::", 0), 0u) << pngReply;
  auto pngImg = client_->Get("/frothified/" + pngReply.substr(9) + "/photo");
  EXPECT_EQ(pngImg->get_header_value("Content-Type"), "image/png");
}

// The escaped path decodes to "../pailpop.sqlite3", the database's own file name, so a lookup that
// followed it would leave the photo pages. The first and last paths carry a well-formed id that
// was never issued.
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

TEST_F(PhotoServer, BadUploadsAnswerAnErrorAPlayerCanRead) {
  // The server has to be stopped and started again for the smaller photo limit to apply.
  stop();
  ServiceConfig small;
  small.maxPhotoBytes = 64 * 1024;
  start(small);
  struct Case {
    std::string name, body, message;
  } cases[] = {
      {"no field", base64(jpegWithPluses(100)), "not understood"},
      {"other field", "photo=" + base64(jpegWithPluses(100)), "not understood"},
      {"empty", "image_file=", "empty"},
      {"not base64", "image_file=%%%%", "could not be read"},
      {"plus as blank", "image_file=" + std::string(" /+/"), "could not be read"},
      {"torn", "image_file=" + base64(jpegWithPluses(100)).substr(1), "could not be read"},
      {"not an image", "image_file=" + base64("GIF89a and so on"), "not a JPEG or PNG"},
      {"too large", "image_file=" + base64(jpegWithPluses(65 * 1024)), "too large"},
      {"far too large", "image_file=" + base64(jpegWithPluses(400 * 1024)), "too large"},
  };
  // Shows that the count really reads 0 and not -1 before the refusals, so the same check after
  // the loop means that none of them stored a photo.
  ASSERT_EQ(storedPhotos(), 0);
  for (const auto& c : cases) {
    const std::string reply = upload(c.body);
    // "error::" is seven characters, so the search from position 7 below looks for a second
    // separator.
    EXPECT_EQ(reply.rfind("error::", 0), 0u) << c.name << ": " << reply;
    EXPECT_NE(reply.find(c.message), std::string::npos) << c.name << ": " << reply;
    // The client splits the reply at "::" and honours quotes: exactly two plain fields.
    EXPECT_EQ(reply.find("::", 7), std::string::npos) << c.name;
    EXPECT_EQ(reply.find('"'), std::string::npos) << c.name;
  }
  EXPECT_EQ(storedPhotos(), 0);
  // Exactly 65536 bytes is still accepted, so the limit is inclusive, and the refusals before it
  // have not stopped the server from taking uploads.
  EXPECT_EQ(upload("image_file=" + base64(jpegWithPluses(64 * 1024))).rfind("success::", 0), 0u);
}

}  // namespace
}  // namespace services::test
