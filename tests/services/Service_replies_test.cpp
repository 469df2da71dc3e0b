// Every game command's reply to the letter, as the game's decoder and its reply cut read it: key
// order, the products list's place and spacing, the refusals' texts and who they name.
#include <gtest/gtest.h>

#include <string>

#include "ServerFixture.h"
#include "protocol/Commands.h"

namespace services::test {
namespace {

// Sends form bodies to the server that the fixture starts and compares whole reply strings, so a
// change in key order, spacing or percent-encoding fails a test. The fixture seeds one product and
// one player straight in the store, and the replies are normalised to hide the port. The long test
// is a single session: its steps share that player's balance, registration and entries, so their
// order matters.
constexpr const char* kPid = "0123456789abcdef0123456789abcdef";
// Only the member, without outer braces, so it can be spliced into an expected object at its
// alphabetical place.
constexpr const char* kDefaults =
    R"("defaults":{"maxViews":10,"multiplier":1,"perView":5,"playMax":10,"playMin":5})";

class GameReplies : public ServerFixture {
 protected:
  void SetUp() override {
    // Must come first: it opens the store that the lines below write to.
    ServerFixture::SetUp();
    ProductInput p;
    p.name = "Gift Card";
    // Brackets, braces and the line break in the rules are there to be encoded: "[{" must arrive
    // as "%5B%7B", and "\n" as "%0D%0A".
    p.description = "A [{card}]";
    p.rules = "One\nwinner";
    p.coinsPerEntry = 100;
    p.picture = Picture{"image/png", std::string("\x89PNG\r\n\x1a\n-picture-bytes", 22)};
    product_ = *store_->addProduct(p).value;
    // Written to the store directly because a start-up ping would hand out an id of the server's
    // choosing, and the expected replies need a fixed one. Platform and device match what fixed()
    // sends.
    ASSERT_TRUE(store_->createPlayer(Visit{kPid, 2, "android 9", 1}).ok());
  }
  // The reply with this server's own address written as "BASE/".
  std::string reply(const std::string& body) {
    std::string out = postRaw(body);
    // Ends because the replacement does not contain the text searched for.
    for (size_t at; (at = out.find(formEncodedBase())) != std::string::npos;)
      out.replace(at, formEncodedBase().size(), "BASE%2F");
    return out;
  }
  // The base address as it appears inside a reply value, where even the dots are escaped; the
  // plain base() would not match there.
  std::string formEncodedBase() const {
    return "http%3A%2F%2F127%2E0%2E0%2E1%3A" + std::to_string(port_) + "%2F";
  }
  int64_t product_ = 0;
};

TEST_F(GameReplies, EachCommandAnswersToTheLetter) {
  // Stops inside the pid string, so each continuation starts with the closing quote.
  const std::string ok = std::string("{") + kDefaults + R"(,"error":"","pid":")" + kPid;
  // For refusals that name the player. Those for a malformed field, an unknown player or a wrong
  // key carry only error and status.
  const std::string known = std::string(R"(,"pid":")") + kPid;
  const std::string person =
      "first=Ann&last=O%27Lee&email=ann%40example%2Ecom&phone=555&birth=2%2F3%2F1990&"
      "country=Trinidad+%26+Tobago";
  // Balances follow from the steps before: 500 coins less two entries at 100 leaves the 300 sent
  // with order-1, and getProd then reports 2 entries. The refused entry before registration, with
  // 400, must not count. The products list comes after status, outside the alphabetical order of
  // the other keys.
  const struct {
    std::string body, reply;
  } steps[] = {
      {fixed(kPid), ok + R"(","registered":false,"status":true})"},
      {fixed(kPid, "cmd=video"), ok + R"(","registered":false,"status":true})"},
      {fixed(kPid, "cmd=coins&amount=500"), ok + R"(","registered":false,"status":true})"},
      {fixed(kPid, "cmd=boughtworld&world=farm%2D2"),
       ok + R"(","registered":false,"status":true})"},
      {fixed(kPid, "cmd=addEnt&amount=1&prodId=" + std::to_string(product_) + "&coins=400"),
       R"({"error":"Please sign up first to enter prize drawings.")" + known +
           R"(","registered":false,"status":false})"},
      {fixed(kPid, "cmd=update&" + person),
       R"({"error":"Please sign up first to enter prize drawings.")" + known +
           R"(","registered":false,"status":false})"},
      {fixed(kPid, "cmd=register&" + person), ok + R"(","registered":true,"status":true})"},
      {fixed(kPid, "cmd=getuser"),
       std::string("{\"birth\":\"2%2F3%2F1990\",\"country\":\"Trinidad+%26+Tobago\",") + kDefaults +
           R"(,"error":"","fname":"Ann","lname":"O%27Lee","pemail":"ann%40example%2Ecom",)"
           R"("phone":"555")" +
           known + R"(","registered":true,"status":true})"},
      {fixed(kPid,
             "cmd=addEnt&amount=2&prodId=" + std::to_string(product_) + "&coins=300&rid=order-1"),
       ok + R"(","registered":true,"status":true})"},
      {fixed(kPid, "cmd=getProd"),
       ok +
           R"(","registered":true,"status":true,"products":[ {"coins":100,"descr":)"
           R"("A+%5B%7Bcard%7D%5D","entries":2,"id":)" +
           std::to_string(product_) + R"(,"image":"BASE%2Fpailpop%2Dapi%2Fpictures%2F)" +
           std::to_string(product_) + R"(","name":"Gift+Card","rules":"One%0D%0Awinner"} ]})"},
      {fixed(kPid, "cmd=coins&amount=999999999999"),
       R"({"error":"The server cannot accept this balance: it is more than the game could have )"
       R"(paid since the last one it received.")" +
           known + R"(","registered":true,"status":false})"},
      {fixed(kPid, "cmd=addEnt&amount=1&prodId=999&coins=200"),
       R"({"error":"This prize is no longer available.")" + known +
           R"(","registered":true,"status":false})"},
      {fixed(kPid, "cmd=addEnt&amount=1&prodId=x&coins=200"),
       R"({"error":"This prize is no longer available.","status":false})"},
      {fixed(kPid, "cmd=coins&amount=1.5"),
       R"({"error":"Field amount must be a whole number.","status":false})"},
      {fixed(kPid, "cmd=boughtworld&world=" + std::string(41, 'w')),
       R"({"error":"Field too long: world.","status":false})"},
      {fixed(kPid, "cmd=register&first=A"), R"({"error":"Missing field: last.","status":false})"},
      {fixed(kPid, "cmd=fly"),
       R"({"error":"The server does not know this command.","status":false})"},
      {fixed("ffffffffffffffffffffffffffffffff", "cmd=video"),
       R"({"error":"The server does not know this player.","status":false})"},
      {fixed("../x"), R"({"error":"The server does not know this player.","status":false})"},
      {"k=wrong&pid=&plat=2&did=x&",
       R"({"error":"This app may not use the server (wrong key).","status":false})"},
      {"k=" + kKey + "&pid=&plat=3&did=x&",
       R"({"error":"Field plat is out of range.","status":false})"},
  };
  // A mismatch does not stop the loop, so one early failure can cause later ones; look at the
  // first.
  for (const auto& s : steps) EXPECT_EQ(reply(s.body), s.reply) << s.body;
}

// Commands are sent without their own fields, so a refusal for a missing field passes; only the
// unknown-command text fails.
TEST_F(GameReplies, EveryCommandTheProtocolNamesHasAnEntry) {
  for (const char* name : protocol::kCommands) {
    const std::string r = reply(fixed(kPid, std::string("cmd=") + name));
    EXPECT_EQ(r.find("does not know this command"), std::string::npos) << name << ": " << r;
  }
}

}  // namespace
}  // namespace services::test
