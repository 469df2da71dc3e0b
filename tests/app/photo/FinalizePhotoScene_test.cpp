// The final scene: gallery copy, connection test, upload and share sheet, against the real photo
// server (and, where the exact bytes on the wire or odd answers matter, a server of the test's
// own), and the ways back.
#include "app/photo/FinalizePhotoScene.h"

#include "app/photo/PlacePhotoScene.h"
#include "photo_support.h"

namespace photo_test {
namespace {

class Finalize : public PhotoTest {};

std::string fetch(const std::string& url, std::string* contentType = nullptr) {
  // "http://127.0.0.1:PORT/rest"
  const auto hostEnd = url.find('/', 7);
  httplib::Client client(url.substr(0, hostEnd));
  auto res = client.Get(url.substr(hostEnd).c_str());
  if (!res || res->status != 200) return "<status " + std::to_string(res ? res->status : 0) + ">";
  if (contentType) *contentType = res->get_header_value("Content-Type");
  return res->body;
}

TEST_F(Finalize, UploadToTheRealServerSharesItsPublicPage) {
  auto& g = toFinal();
  const auto saved =
      engine::Storage::readFile(g.rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents));
  ASSERT_TRUE(saved);
  // Base64 with "+" and "/", sent unescaped: a form decoder would have turned "+" into a blank.
  const std::string body = app::photo::uploadBody(*saved);
  ASSERT_NE(body.find('+'), std::string::npos);
  ASSERT_NE(body.find('/'), std::string::npos);
  EXPECT_EQ(status(), "");
  ASSERT_TRUE(press("saveAndShare", 0));
  EXPECT_TRUE(indicatorOn());
  EXPECT_EQ(galleryCount(), 1u) << "the gallery copy comes first";
  settleUntil([&] { return shareSheet().has_value(); });

  auto sheet = shareSheet();
  ASSERT_TRUE(sheet);
  const auto& session = g.app->photoSession;
  const std::string id = session.imageUID;
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(status(), "Uploaded");
  EXPECT_FALSE(indicatorOn());
  EXPECT_TRUE(session.hasUploaded);
  EXPECT_TRUE(session.justUploaded);
  auto* toast = app::photo::feature(*g.app).toast.statusMessage();
  ASSERT_NE(toast, nullptr);
  bool toastSaysUploaded = false;
  for (std::size_t i = 0; i < toast->numChildren(); ++i)
    if (auto* t = dynamic_cast<engine::Text*>(&toast->child(i)))
      toastSaysUploaded |= t->text() == "Uploaded";
  EXPECT_TRUE(toastSaysUploaded);

  EXPECT_EQ(sheet->service, "facebook");
  ASSERT_EQ(sheet->links.size(), 1u);
  EXPECT_EQ(sheet->links[0], server_->baseUrl() + "frothified/" + id + "/");
  // The link is the photo's public page, showing the very picture that was uploaded.
  const std::string page = fetch(sheet->links[0]);
  EXPECT_NE(page.find("<img"), std::string::npos) << page;
  EXPECT_NE(page.find(id), std::string::npos);
  // The server stores the picture encoded anew: the same picture, not the same bytes.
  std::string type;
  const auto stored = samplePicture(fetch(sheet->links[0] + "photo", &type));
  const auto sent = samplePicture(*saved);
  ASSERT_TRUE(stored && sent);
  EXPECT_TRUE(sameLook(*stored, *sent));
  EXPECT_EQ(type, "image/jpeg");

  // Whatever the sheet reports, the button is gone; the way out stays.
  drive({{"op", "share.finish"}, {"action", "cancelled"}});
  EXPECT_EQ(g.findVisible("saveAndShare"), nullptr);
  EXPECT_NE(g.findVisible("startOver"), nullptr);
  EXPECT_NE(g.findVisible("back"), nullptr);
}

class FinalizeSmallLimit : public PhotoTest {
  // A limit of 1024 bytes makes the real server turn down an ordinary composite.
  std::vector<std::string> serverArgs() const override { return {"--max-photo-bytes", "1024"}; }
};

TEST_F(FinalizeSmallLimit, ServerRefusalIsShownAsItsMessage) {
  auto& g = toFinal();
  ASSERT_GT(fs::file_size(g.rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents)), 1024u);
  ASSERT_TRUE(press("saveAndShare"));
  settleUntil([&] { return !indicatorOn(); });
  EXPECT_EQ(status(), "File too large");
  EXPECT_FALSE(shareSheet());
  EXPECT_EQ(app::photo::feature(*g.app).toast.statusMessage(), nullptr);
  EXPECT_FALSE(g.app->photoSession.hasUploaded);
  EXPECT_NE(g.findVisible("saveAndShare"), nullptr);
}

TEST_F(Finalize, UploadBodyIsTheFieldAndTheFilesBase64) {
  FakePhotoServer photos;
  struct Case {
    std::string bytes, body;
  };
  // Three, one and two bytes cover no padding, "==" and "=". The last case needs its explicit
  // length, as a plain literal would end at the zero byte: 00 FF splits into the six-bit values 0,
  // 15 and 60, which are A, P and 8.
  const Case cases[] = {
      {"abc", "image_file=YWJj"},
      {"a", "image_file=YQ=="},
      {std::string("\0\xFF", 2), "image_file=AP8="},
  };
  auto& g = toFinal();
  usePhotoServer(photos.baseUrl());
  // One server records the bodies of all the cases, so each round waits for the count to pass this
  // number and then expects exactly one more.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The file is replaced after the scene was entered, so a match also shows that the composite
    // is read at the press and not kept from before.
    writeSaved(c.bytes);
    ASSERT_TRUE(press("saveAndShare"));
    settleUntil([&] { return photos.bodies().size() > sent && !indicatorOn(); });
    ASSERT_EQ(photos.bodies().size(), sent + 1);
    EXPECT_EQ(photos.bodies()[sent], c.body);
    ++sent;
    drive({{"op", "share.finish"}, {"action", "cancelled"}});
    // The button hides after the sheet; the next case needs it back.
    g.findIn(g.rt->stage(), "saveAndShare")->isVisible = true;
  }
  // No header of the game's own: the client's default form type.
  EXPECT_EQ(photos.contentTypes().at(0), "application/x-www-form-urlencoded");
}

TEST_F(Finalize, ConnectionTestOtherThanYesMeansNoInternet) {
  FakePhotoServer yesNewline("YES\n"), empty(""), lower("yes");
  SilentServer silent;
  struct Case {
    const char* name;
    std::string base;
    // Null where no fake server stands behind the address and there are no bodies to look at.
    FakePhotoServer* recorder;
  };
  const Case cases[] = {
      {"YES and a line break", yesNewline.baseUrl(), &yesNewline},
      {"empty body", empty.baseUrl(), &empty},
      {"lower case", lower.baseUrl(), &lower},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/",
       nullptr},
      {"a server that never answers", silent.baseUrl(), nullptr},
  };
  auto& g = toFinal();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    usePhotoServer(c.base);
    ASSERT_TRUE(press("saveAndShare", 0));
    EXPECT_TRUE(indicatorOn());
    // The game keeps running frames while the test waits, for a few seconds at most.
    const auto start = std::chrono::steady_clock::now();
    // The limit is far above the six seconds checked next, so an overlong wait is measured instead
    // of being cut short.
    settleUntil([&] { return !indicatorOn(); }, 20000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(status(), "Error: No Internet!");
    EXPECT_FALSE(indicatorOn());
    if (c.recorder) {
      // Anything but the exact answer must stop the attempt before the picture is sent.
      EXPECT_TRUE(c.recorder->bodies().empty());
    }
    EXPECT_FALSE(shareSheet());
  }
  // Each press makes its gallery copy before the connection test, so five failed attempts still
  // leave five copies.
  EXPECT_EQ(galleryCount(), std::size(cases));
  EXPECT_NE(g.findVisible("saveAndShare"), nullptr) << "it can be pressed again";
}

// While one attempt runs, further presses add gallery copies and send nothing.
TEST_F(Finalize, SecondPressDuringAnUploadSendsNoSecondOne) {
  FakePhotoServer photos("YES", "success::slow1", FakePhotoServer::Replies::held);
  auto& g = toFinal();
  usePhotoServer(photos.baseUrl());
  ASSERT_TRUE(press("saveAndShare"));
  EXPECT_TRUE(press("saveAndShare")) << "during the connection test";
  settleUntil([&] { return !photos.bodies().empty(); });
  EXPECT_EQ(status(), "Sending Image...");
  EXPECT_TRUE(press("saveAndShare")) << "during the upload";
  photos.release();
  settleUntil([&] { return shareSheet().has_value(); });
  EXPECT_EQ(status(), "Uploaded");
  EXPECT_EQ(photos.bodies().size(), 1u);
  EXPECT_EQ(galleryCount(), 3u);
  EXPECT_EQ(g.app->photoSession.imageUID, "slow1");
}

// Every reply with no id to share: a clear status and no share sheet ("success::" is a success
// with nothing to share).
TEST_F(Finalize, RepliesWithNoIdLeaveAClearStatusAndNoShareSheet) {
  struct Case {
    const char* reply;
    const char* status;
  };
  const Case cases[] = {
      {"", "An Error Has Occurred!"},
      {"hello", "Error: The server's answer was not understood!"},
      {"success::", "Uploaded"},
      {"success::1::2", "Error: The server's answer was not understood!"},
      {"\"error::unclosed", "Error: The server's answer was not understood!"},
      {"error::\"Quoted :: message\"", "Quoted :: message"},
  };
  auto& g = toFinal();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    FakePhotoServer photos("YES", c.reply);
    usePhotoServer(photos.baseUrl());
    ASSERT_TRUE(press("saveAndShare"));
    settleUntil([&] { return !photos.bodies().empty() && !indicatorOn(); });
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(shareSheet());
    EXPECT_TRUE(g.app->photoSession.imageUID.empty());
  }
}

TEST_F(Finalize, UnreadableCompositeSendsNothing) {
  FakePhotoServer photos;
  auto& g = toFinal();
  usePhotoServer(photos.baseUrl());
  // Removed only after the final scene is reached, so the press is what meets the missing file.
  fs::remove(g.rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents));
  ASSERT_TRUE(press("saveAndShare"));
  settleUntil([&] { return !indicatorOn(); });
  EXPECT_EQ(status(), "Error: The picture could not be read!");
  EXPECT_TRUE(photos.bodies().empty());
}

TEST_F(Finalize, BackShowsAFreshPlacementWithFrameOne) {
  auto& g = toPlacement({}, 3);
  auto* holder = inScene("photoHolder");
  ASSERT_NE(holder, nullptr);
  touch("began", 1, {150, 250});
  move(1, {150, 250}, {200, 280});
  touch("ended", 1, {200, 280});
  ASSERT_TRUE(press("btnFinish"));
  g.advance(400);
  ASSERT_EQ(directorScene(), app::photo::kFinalizeScene);
  EXPECT_EQ(g.app->photoSession.frameIdx, 1);
  ASSERT_TRUE(press("back"));
  g.advance(400);
  ASSERT_EQ(directorScene(), app::photo::kPlacePhotoScene);
  auto* frame = inScene<engine::Image>("frame");
  holder = inScene("photoHolder");
  ASSERT_TRUE(frame && holder);
  EXPECT_EQ(frame->options().path, app::photo::PlacePhotoScene::framePath(1, "@2"));
  EXPECT_EQ(holder->x, 160);
  EXPECT_EQ(holder->y, 240);
  EXPECT_EQ(holder->xScale, 1);
  EXPECT_EQ(holder->rotation, 0);
  EXPECT_TRUE(g.app->photoSession.canAddTouch);
}

// Leaving while the reply is on its way: the spinner does not stay behind.
TEST_F(Finalize, LeavingDuringAnUploadTurnsTheIndicatorOff) {
  FakePhotoServer photos("YES", "success::late", FakePhotoServer::Replies::held);
  auto& g = toFinal();
  usePhotoServer(photos.baseUrl());
  ASSERT_TRUE(press("saveAndShare"));
  // The order matters: the upload must have arrived before the scene is left, and the reply is
  // released only afterwards, so it reaches a game that has moved on.
  settleUntil([&] { return !photos.bodies().empty(); });
  ASSERT_TRUE(press("back"));
  photos.release();
  g.advance(400);
  // The condition is never true, so this runs for its full time and gives the late reply a chance
  // to arrive. Checking at once could pass merely because nothing had come yet.
  settleUntil([] { return false; }, 1000);
  EXPECT_FALSE(indicatorOn());
  EXPECT_FALSE(shareSheet());
}

}  // namespace
}  // namespace photo_test
