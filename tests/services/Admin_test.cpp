// The operator's command line against a real store.
#include "services/Admin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Pictures.h"
#include "ServerFixture.h"
#include "services/Draw.h"

namespace services::test {
namespace {

// Each test gets its own store in a temporary directory, so ids start from one and nothing carries
// over. Commands go straight to runAdmin with string streams, and tests then judge the exit code,
// the printed text and what the store holds.
class Admin : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = SqliteStore::open(dir_.path() / "pailpop.sqlite3");
    ASSERT_TRUE(store_);
  }
  // Both streams are emptied first, so out_ and err_ describe only the latest command. Zero means
  // success.
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return runAdmin(*store_, args, out_, err_);
  }
  // Binary mode keeps picture bytes unchanged. The stream is a temporary that closes at the end of
  // its statement, so the file is complete before its path is handed out.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    auto p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string player(const std::string& pid) {
    store_->createPlayer(Visit{pid, 2, "android 9", 1});
    return pid;
  }

  // Declared before store_ and so destroyed after it: the store closes while its directory object
  // still exists.
  TempDir dir_;
  std::unique_ptr<SqliteStore> store_;
  std::ostringstream out_, err_;
};

TEST_F(Admin, AddsChangesAndListsProducts) {
  const std::string png = writeFile("p.png", pngOf(32, 24, true));
  ASSERT_EQ(run({"product", "add", "--name", "Bike", "--coins", "500", "--picture", png,
                 "--description", "Red", "--rules", "One winner"}),
            0)
      << err_.str();
  // Only two options are given, so the checks below also show that the name, description and
  // picture survive a partial change.
  ASSERT_EQ(run({"product", "change", "1", "--coins", "450", "--active", "no"}), 0) << err_.str();
  auto products = *store_->products().value;
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0].name, "Bike");
  EXPECT_EQ(products[0].description, "Red");
  EXPECT_EQ(products[0].coinsPerEntry, 450);
  EXPECT_FALSE(products[0].active);
  EXPECT_EQ(store_->productPicture(1).value->mime, "image/png");
  ASSERT_EQ(run({"product", "list"}), 0);
  // The tabs are part of the expected text, so moving or adding a column before the name breaks
  // this on purpose.
  EXPECT_NE(out_.str().find("1\t450\tno\tyes\t0\tBike"), std::string::npos) << out_.str();
}

// What is stored is a fresh copy of the pixels: the file's metadata is gone, a CMYK JPEG is RGB.
TEST_F(Admin, ProductPicturesAreStoredAsFreshCopies) {
  // Full cyan and magenta absorb red and green and leave blue, which is why the decoded pixel must
  // have its first two channels under 25 and the third over 230.
  const unsigned char blue[4] = {255, 255, 0, 0};  // cyan and magenta inks
  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;
  } cases[] = {
      {"PNG with text", withPngText(pngOf(40, 30, false), std::string("Comment\0secret", 14)),
       "image/png"},
      {"JPEG with metadata", withJpegMetadata(jpegOf(40, 30), std::string("Exif\0\0secret", 12)),
       "image/jpeg"},
      {"CMYK JPEG", cmykJpegOf(40, 30, blue), "image/jpeg"},
  };
  // Follows the store's numbering: each case adds one product, so the increment before the lookup
  // gives ids 1, 2 and 3. The CMYK picture is therefore product 3 further down.
  int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({"product", "add", "--name", c.name, "--coins", "5", "--picture",
                   writeFile("p", c.bytes)}),
              0)
        << err_.str();
    auto pic = store_->productPicture(++id);
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.value->mime, c.mime);
    // "secret" is the marker planted in the metadata. Those strings are built with an explicit
    // length because they contain null bytes, at which a plain literal would be cut before the
    // marker.
    EXPECT_EQ(pic.value->bytes.find("secret"), std::string::npos);
    auto pixels = decodePicture(pic.value->bytes);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 40);
    EXPECT_EQ(pixels->height, 30);
  }
  auto cmyk = decodePicture(store_->productPicture(3).value->bytes);
  ASSERT_TRUE(cmyk);
  EXPECT_LT(cmyk->rgb[0], 25);
  EXPECT_LT(cmyk->rgb[1], 25);
  EXPECT_GT(cmyk->rgb[2], 230);
}

TEST_F(Admin, RetiresAProductFromTheStoreAndRestoresIt) {
  ASSERT_EQ(run({"product", "add", "--name", "Kite", "--coins", "10"}), 0) << err_.str();
  ASSERT_EQ(run({"product", "retire", "1"}), 0) << err_.str();
  // Retiring only clears the active flag; the product stays in the list, which is what lets
  // restore bring it back.
  EXPECT_FALSE(store_->products().value->at(0).active);
  ASSERT_EQ(run({"product", "restore", "1"}), 0) << err_.str();
  EXPECT_TRUE(store_->products().value->at(0).active);
  // In turn: no id, an id that is not a number, an id that does not exist, and one argument too
  // many.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"product", "retire"},
                                              {"product", "retire", "x"},
                                              {"product", "retire", "2"},
                                              {"product", "retire", "1", "2"}})
    EXPECT_NE(run(bad), 0) << bad.back();
}

TEST_F(Admin, RefusesBadProductInput) {
  const std::string gif = writeFile("p.gif", "GIF89a...");
  // Opens with the real eight-byte PNG signature and continues as HTML, so a check of the
  // signature alone would accept it.
  const std::string html =
      writeFile("h.png", std::string("\x89PNG\r\n\x1a\n", 8) + "<html><script>x()</script>");
  const std::string bomb = writeFile("bomb.png", bombPng(2048, 2048));
  const std::string wide = writeFile("wide.jpg", jpegOf(2049, 8));
  const std::vector<std::vector<std::string>> cases = {
      {"product", "add", "--coins", "5"},
      {"product", "add", "--name", "X"},
      {"product", "add", "--name", "X", "--coins", "0"},
      {"product", "add", "--name", "X", "--coins", "ten"},
      {"product", "add", "--name", "X", "--coins", "5", "--picture", gif},
      {"product", "add", "--name", "X", "--coins", "5", "--picture", html},
      {"product", "add", "--name", "X", "--coins", "5", "--picture", bomb},
      {"product", "add", "--name", "X", "--coins", "5", "--picture", wide},
      {"product", "add", "--name", "X", "--coins", "5", "--picture", "/no/such/file.png"},
      {"product", "add", "--name", "X", "--coins", "5", "--colour", "red"},
      {"product", "change", "1", "--coins", "5"},  // no such product
      {"defaults", "set", "--play-min", "20", "--play-max", "10"},
      {"defaults", "set", "--per-view", "lots"},
      {"draw", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run(c), 0) << c[0] << " " << c[1] << " " << c.back();
    EXPECT_FALSE(err_.str().empty());
  }
  // A refusal must leave nothing behind: a product whose picture is rejected may not be stored
  // without it, and a minimum above its maximum may not be saved in part, so playMin is still 5.
  EXPECT_TRUE(store_->products().value->empty());
  EXPECT_EQ(store_->defaults().value->playMin, 5);
}

TEST_F(Admin, SetsTheDefaultsAndThePrizeText) {
  ASSERT_EQ(run({"defaults", "set", "--per-view", "7", "--multiplier", "2.5"}), 0) << err_.str();
  Defaults d = *store_->defaults().value;
  EXPECT_EQ(d.perView, 7);
  EXPECT_EQ(d.multiplier, 2.5);
  // Not named in the command, so it keeps its default.
  EXPECT_EQ(d.playMax, 10);
  ASSERT_EQ(run({"prize-text", "set", "Win big"}), 0);
  EXPECT_EQ(*store_->prizeText().value, "Win big");
  ASSERT_EQ(run({"prize-text", "set", "--file", writeFile("t.txt", "From a file\n")}), 0);
  // The file is stored as it is, with its final line break.
  EXPECT_EQ(*store_->prizeText().value, "From a file\n");
}

TEST_F(Admin, DrawPicksWinnersInProportionToEntriesAndRecordsThem) {
  ProductInput p;
  p.name = "Bike";
  p.coinsPerEntry = 1;
  const int64_t id = *store_->addProduct(p).value;
  // With no entries there is nobody to pick, so the command must fail and say so.
  EXPECT_NE(run({"draw", std::to_string(id)}), 0);  // no entries yet
  EXPECT_NE(err_.str().find("no entries"), std::string::npos);

  const std::string a = player(std::string(32, 'a')), b = player(std::string(32, 'b'));
  store_->saveRegistration(Visit{a, 2, "x", 1}, Registration{"A", "A", "a", "1", "1/1/2000", "US"},
                           false);
  store_->saveRegistration(Visit{b, 2, "x", 1}, Registration{"B", "B", "b", "1", "1/1/2000", "US"},
                           false);
  store_->setCoins(Visit{a, 2, "x", 1}, 100, EarningBound::unbounded());
  store_->setCoins(Visit{b, 2, "x", 1}, 100, EarningBound::unbounded());
  // The last argument agrees with the coins left from 100 at one coin an entry: 99 after one
  // entry, 97 after three.
  ASSERT_TRUE(store_->addEntries(Visit{a, 2, "x", 1}, id, 1, 99).ok());
  ASSERT_TRUE(store_->addEntries(Visit{b, 2, "x", 1}, id, 3, 97).ok());

  // About 3000 wins are expected for b, and the tolerance below accepts 2840 to 3160. That is
  // nearly six standard deviations, so chance alone hardly ever fails the test.
  const int draws = 4000;
  int bWins = 0;
  for (int i = 0; i < draws; ++i) {
    auto d = drawPrize(*store_, id, 1000 + i);
    ASSERT_TRUE(d.ok());
    // Still four on every round: a draw does not use up the entries.
    EXPECT_EQ(d.value->totalEntries, 4);
    bWins += d.value->winner == b;
  }
  // 3 of 4 entries: 0.75, with a standard deviation of about 0.007 over 4000 draws.
  EXPECT_NEAR(bWins / double(draws), 0.75, 0.04);
  EXPECT_EQ(store_->draws().value->size(), static_cast<size_t>(draws));
  ASSERT_EQ(run({"draw", std::to_string(id)}), 0);
  EXPECT_NE(out_.str().find("winner"), std::string::npos);
}

TEST_F(Admin, SeedDemoAddsPrizesWithPicturesOnce) {
  ASSERT_EQ(run({"seed-demo"}), 0) << err_.str();
  ASSERT_EQ(run({"prize-text", "set", "Our own text"}), 0);
  // The second run must add no further products and must leave the operator's own text in place.
  ASSERT_EQ(run({"seed-demo"}), 0) << err_.str();
  auto products = *store_->products().value;
  ASSERT_EQ(products.size(), 3u);
  for (const auto& p : products) {
    auto pic = store_->productPicture(p.id);
    ASSERT_TRUE(pic.ok()) << p.name;
    EXPECT_EQ(pic.value->bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
    EXPECT_GT(pic.value->bytes.size(), 1000u) << p.name;  // a real drawing, not a blank
    EXPECT_GT(p.coinsPerEntry, 0);
  }
  EXPECT_EQ(*store_->prizeText().value, "Our own text");
}

TEST_F(Admin, ListsPlayersWithTheirRecord) {
  const std::string a = player(std::string(32, 'c'));
  store_->addWorld(Visit{a, 2, "android 9", 5}, "goats");
  store_->saveRegistration(Visit{a, 2, "android 9", 5},
                           Registration{"Mary Jane", "O'Neil", "m@x", "1", "1/1/2000", "US"},
                           false);
  ASSERT_EQ(run({"players", "list"}), 0);
  EXPECT_NE(out_.str().find(a), std::string::npos);
  EXPECT_NE(out_.str().find("goats"), std::string::npos);
  EXPECT_NE(out_.str().find("Mary Jane O'Neil <m@x>"), std::string::npos) << out_.str();
}

TEST_F(Admin, OutputEscapesControlCharactersFromPlayers) {
  // A registration and a device text as a hostile client could send them.
  const std::string a = player(std::string(32, 'd'));
  store_->addWorld(Visit{a, 2, "x", 5}, "go\nats");
  // The fields mix line breaks, tabs, a backslash, terminal controls and a euro sign. The literal
  // "\xc2\x9b" is split before "1" because a hex escape would otherwise take in the digit.
  store_->saveRegistration(
      Visit{a, 2, "dev\x1b[2J\rice", 5},
      Registration{"Ann\nffffffffffffffffffffffffffffffff\t2\tforged", "Lee\x9b", "a\\b",
                   "\xc2\x9b"
                   "1",
                   "1/1/2000", "\x7fUS\xe2\x82\xac"},
      false);
  ASSERT_EQ(run({"players", "list"}), 0);
  const std::string out = out_.str();
  // A header and one row: nothing forged a line or a column, nothing reaches the terminal raw.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  const std::string row = out.substr(out.find('\n') + 1);
  // Eight tabs separate nine columns. The tabs inside the first name must come out as the two
  // characters \t, or the count would be higher.
  EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 8) << row;
  for (char c : out) {
    // char may be signed, in which case bytes from 0x80 up would be negative and fail the
    // comparison. As unsigned, the euro sign's three bytes pass.
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(u);
    EXPECT_NE(u, 0x7f);
  }
  // These two bytes are the UTF-8 form of the control character U+009B, which the byte test above
  // lets through because both are over 0x20.
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  // A backslash is doubled so that typed text such as \n stays distinct from an escaped line
  // break. The euro sign is printable and comes through unchanged.
  for (const char* expected : {"dev\\x1b[2J\\x0dice", "Ann\\nffff", "\\t2\\tforged", "Lee\\x9b",
                               "a\\\\b", "\\xc2\\x9b1", "\\x7fUS\xe2\x82\xac", "go\\nats"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in " << out;
  }

  ProductInput p;
  p.name = "Bike\n2\t1\tyes";
  p.coinsPerEntry = 1;
  store_->addProduct(p);
  store_->setPrizeText("Line one\nLine \x1b]0;two\x07");
  ASSERT_EQ(run({"product", "list"}), 0);
  EXPECT_NE(out_.str().find("Bike\\n2\\t1\\tyes\n"), std::string::npos) << out_.str();
  ASSERT_EQ(run({"prize-text", "show"}), 0);
  // Here the line break inside the text is kept, unlike in the product list where it would split a
  // row. Other controls are still escaped, and a final line break is added.
  EXPECT_EQ(out_.str(), "Line one\nLine \\x1b]0;two\\x07\n");
}

}  // namespace
}  // namespace services::test
