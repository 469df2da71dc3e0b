// The game server over HTTP, with the request bodies the game writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sstream>

#include "ServerFixture.h"
#include "protocol/Form.h"

namespace services::test {
namespace {

using nlohmann::json;
using protocol::formDecode;
using protocol::formEncode;

// Drives the game server with form-encoded bodies and checks its replies and, in many tests, what
// the store, the log or dump() shows afterwards. GameApi adds one product at 100 coins an entry
// before each test and keeps its id in product_, so the outcome of a purchase can be worked out
// exactly. BalanceBound starts the server with a clock read from now_, which the tests move by
// hand to see how elapsed time widens what a balance report may claim. Checks on the log poll for
// a while, because a line can appear after its reply.
class GameApi : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    ProductInput p;
    p.name = "Gift Card";
    p.description = "A card";
    p.rules = "One winner";
    p.coinsPerEntry = 100;
    // Eight signature bytes and 14 bytes of text make up the 22 given as length. The product list
    // test compares the served body with the same 22 bytes, so the two literals have to change
    // together.
    p.picture = Picture{"image/png", std::string("\x89PNG\r\n\x1a\n-picture-bytes", 22)};
    product_ = *store_->addProduct(p).value;
  }

  // Returns a pointer into the caller's vector, or nullptr when no player has the id. The vector
  // has to be a named variable that outlives the pointer; with a temporary the pointer would
  // dangle.
  const PlayerSummary* find(const std::vector<PlayerSummary>& all, const std::string& pid) {
    for (const auto& p : all) {
      if (p.pid == pid) return &p;
    }
    return nullptr;
  }

  int64_t product_ = 0;
};

// An empty pid asks the server for a new player, so two such pings must give two different ids.
// The third ping sends the first id back and must not add a player, which leaves two in the store.
TEST_F(GameApi, PingWithoutPlayerCreatesOneWithAnUnguessableId) {
  json a = post(fixed(""));
  json b = post(fixed(""));
  EXPECT_EQ(a["status"], true);
  EXPECT_EQ(a["error"], "");
  EXPECT_EQ(a["registered"], false);
  ASSERT_TRUE(a["pid"].is_string());
  EXPECT_EQ(a["pid"].get<std::string>().size(), 32u);  // 128 bits in hex
  EXPECT_NE(a["pid"], b["pid"]);
  EXPECT_EQ(
      a["defaults"],
      json({{"perView", 5}, {"playMin", 5}, {"playMax", 10}, {"maxViews", 10}, {"multiplier", 1}}));
  // A known player's ping keeps the id.
  EXPECT_EQ(post(fixed(a["pid"])).value("pid", ""), a["pid"]);
  EXPECT_EQ(store_->players().value->size(), 2u);
}

// One player sends a run of writes and the store is read once at the end, so the expected values
// are their combined result: coins 1250, then 3 entries at 100 each, leaves 1250 - 300 = 950.
TEST_F(GameApi, EveryCommandRecordsWhatItCarries) {
  const std::string pid = newPlayer();
  EXPECT_EQ(post(fixed(pid, "cmd=coins&amount=1250"))["status"], true);
  EXPECT_EQ(post(fixed(pid, "cmd=video"))["status"], true);
  EXPECT_EQ(post(fixed(pid, "cmd=video"))["status"], true);
  EXPECT_EQ(post(fixed(pid, "cmd=boughtworld&world=goats"))["status"], true);
  EXPECT_EQ(post(fixed(pid, "cmd=boughtworld&world=goats"))["status"], true);  // once is enough
  // In a form body a plus stands for a blank, so a real plus is sent as %2B: the phone
  // %2B1+555+0100 must be stored as +1 555 0100. The ampersand in the country needs %26, or it
  // would end the value early.
  json reg = post(fixed(pid,
                        "cmd=register&first=Mary+Jane&last=O%27Neil&email=mj%40example%2Ecom&"
                        "phone=%2B1+555+0100&birth=2%2F31%2F2000&country=Trinidad+%26+Tobago"));
  EXPECT_EQ(reg["status"], true);
  EXPECT_EQ(reg["registered"], true);
  json ent =
      post(fixed(pid, "cmd=addEnt&amount=3&prodId=" + std::to_string(product_) + "&coins=950"));
  EXPECT_EQ(ent["status"], true) << ent.dump();

  auto all = *store_->players().value;
  const PlayerSummary* p = find(all, pid);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->coins, 950);  // the balance the entries command reported
  EXPECT_EQ(p->videos, 2);
  EXPECT_EQ(p->worlds, std::vector<std::string>{"goats"});
  EXPECT_EQ(p->platform, 2);
  EXPECT_EQ(p->device, "android 9");
  ASSERT_TRUE(p->registration);
  EXPECT_EQ(p->registration->first, "Mary Jane");
  EXPECT_EQ(p->registration->last, "O'Neil");
  EXPECT_EQ(p->registration->phone, "+1 555 0100");
  EXPECT_EQ(p->registration->country, "Trinidad & Tobago");
  EXPECT_EQ((*store_->holdings(product_).value)[0].entries, 3);
}

// Values come back still form-encoded inside the JSON, so the test compares the escapes
// themselves, down to %2E for the dot in the address. Birth is decoded first, which leaves open
// how its slashes are escaped.
TEST_F(GameApi, GetUserGivesTheRegistrationBackFormEncoded) {
  const std::string pid = newPlayer();
  // Before registering: a reply without details (the form then stays empty).
  json before = post(fixed(pid, "cmd=getuser"));
  EXPECT_EQ(before["status"], true);
  EXPECT_FALSE(before.contains("fname"));
  post(fixed(pid,
             "cmd=register&first=Mary+Jane&last=O%27Neil&email=mj%40example%2Ecom&"
             "phone=555&birth=1%2F5%2F1990&country=Trinidad+%26+Tobago"));
  json u = post(fixed(pid, "cmd=getuser"));
  EXPECT_EQ(u["fname"], "Mary+Jane");
  EXPECT_EQ(u["lname"], "O%27Neil");
  EXPECT_EQ(u["pemail"], "mj%40example%2Ecom");
  EXPECT_EQ(u["phone"], "555");
  EXPECT_EQ(formDecode(u["birth"].get<std::string>()), "1/5/1990");
  EXPECT_EQ(u["country"], "Trinidad+%26+Tobago");
  EXPECT_EQ(u["registered"], true);

  // "update" changes the details of a registered player.
  EXPECT_EQ(post(fixed(pid,
                       "cmd=update&first=Mary&last=O%27Neil&email=mj%40example%2Ecom&"
                       "phone=555&birth=1%2F5%2F1990&country=USA"))["status"],
            true);
  EXPECT_EQ(post(fixed(pid, "cmd=getuser"))["fname"], "Mary");
}

// The second product's name contains the very sequence the client cuts at. Encoding the text
// fields hides it there, but the products array must not open with a bracket directly followed by
// a brace either, although its first element is an object. The raw reply is searched because
// parsing would lose that spacing.
TEST_F(GameApi, ProductListSurvivesTheClientsReplyCut) {
  ProductInput tricky;
  tricky.name = "Bits & [{pieces}] + more";
  tricky.coinsPerEntry = 7;
  store_->addProduct(tricky);
  const std::string pid = registeredPlayer(1000);
  post(fixed(pid, "cmd=addEnt&amount=2&prodId=" + std::to_string(product_) + "&coins=800"));

  const std::string text = postRaw(fixed(pid, "cmd=getProd"));
  // The client drops everything before the first "[{": there must be none.
  EXPECT_EQ(text.find("[{"), std::string::npos) << text;
  EXPECT_EQ(text.front(), '{');
  json j = json::parse(text);
  ASSERT_TRUE(j["products"].is_array());
  ASSERT_EQ(j["products"].size(), 2u);
  const json& first = j["products"][0];
  EXPECT_EQ(first["id"], product_);
  EXPECT_EQ(formDecode(first["name"].get<std::string>()), "Gift Card");
  EXPECT_EQ(formDecode(first["descr"].get<std::string>()), "A card");
  EXPECT_EQ(formDecode(first["rules"].get<std::string>()), "One winner");
  EXPECT_EQ(first["coins"], 100);
  EXPECT_EQ(first["entries"], 2);
  EXPECT_EQ(formDecode(j["products"][1]["name"].get<std::string>()), "Bits & [{pieces}] + more");
  EXPECT_FALSE(j["products"][1].contains("image"));  // no picture: the client shows its placeholder
  EXPECT_EQ(j["registered"], true);

  // The picture is served at the address the product names.
  const std::string image = formDecode(first["image"].get<std::string>());
  // With position 0, rfind() can match only at the start, which makes this a prefix test. It has
  // to stop the test on failure, because the next line cuts base() off by its length.
  ASSERT_EQ(image.rfind(base(), 0), 0u) << image;
  auto res = client_->Get("/" + image.substr(base().size()));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res->body, std::string("\x89PNG\r\n\x1a\n-picture-bytes", 22));
}

TEST_F(GameApi, DefaultsAndPrizeTextComeFromTheStore) {
  // Both values are changed through the store while the server is running, so the replies must
  // follow the store and not values read at start.
  store_->setDefaults(Defaults{8, 3, 12, 20, 1.5});
  store_->setPrizeText("Win a bike & more!\nEvery entry counts.");
  EXPECT_EQ(post(fixed(""))["defaults"], json({{"perView", 8},
                                               {"playMin", 3},
                                               {"playMax", 12},
                                               {"maxViews", 20},
                                               {"multiplier", 1.5}}));
  auto res = client_->Get("/pailpop-api/prizestxt.asp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "Win a bike & more!\nEvery entry counts.");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(GameApi, BadInputIsRefusedAndChangesNothing) {
  const std::string pid = registeredPlayer(150);
  const std::string other = newPlayer();  // not registered
  const std::string prod = std::to_string(product_);
  const std::string reg = "&last=Lee&email=a%40b%2Ec&phone=1&birth=1%2F1%2F2000&country=US";
  auto birth = [&](const std::string& b) {
    return fixed(pid, "cmd=register&first=A&last=B&email=c&phone=1&birth=" + b + "&country=US");
  };
  const std::time_t nowT = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&nowT, &tm);
  const int thisYear = tm.tm_year + 1900;
  struct Case {
    std::string name, body, error;
  } cases[] = {
      {"wrong key", "k=wrongwrong12&pid=" + pid + "&plat=2&did=x&cmd=coins&amount=5", "wrong key"},
      {"no key", "pid=" + pid + "&plat=2&did=x&cmd=coins&amount=5", "wrong key"},
      {"unknown player", fixed(std::string(32, 'a'), "cmd=coins&amount=5"),
       "does not know this player"},
      {"malformed player", fixed("1%27+OR+1%3D1", "cmd=coins&amount=5"),
       "does not know this player"},
      {"no platform", "k=" + kKey + "&pid=" + pid + "&did=x&cmd=coins&amount=5", "plat"},
      {"text platform", "k=" + kKey + "&pid=" + pid + "&plat=ios&did=x&cmd=coins&amount=5", "plat"},
      {"no device", "k=" + kKey + "&pid=" + pid + "&plat=2&cmd=coins&amount=5", "did"},
      {"unknown command", fixed(pid, "cmd=givecoins&amount=5"), "command"},
      {"no amount", fixed(pid, "cmd=coins"), "amount"},
      {"text amount", fixed(pid, "cmd=coins&amount=12abc"), "amount"},
      {"negative amount", fixed(pid, "cmd=coins&amount=-5"), "amount"},
      {"fractional amount", fixed(pid, "cmd=coins&amount=1%2E5"), "amount"},
      {"huge amount", fixed(pid, "cmd=coins&amount=1e300"), "amount"},
      {"amount whole only after rounding",
       fixed(pid, "cmd=coins&amount=0.999999999999999999999999"), "amount"},
      {"amount in exponent form", fixed(pid, "cmd=coins&amount=1e2"), "amount"},
      {"amount past the limit", fixed(pid, "cmd=coins&amount=100000000000001"), "amount"},
      {"amount far past int64", fixed(pid, "cmd=coins&amount=99999999999999999999999"), "amount"},
      {"amount with blanks", fixed(pid, "cmd=coins&amount=+5"), "amount"},
      {"balance above what the game pays", fixed(pid, "cmd=coins&amount=100000000000000"),
       "could have paid"},
      {"fractional platform",
       fixed(pid, "cmd=coins&amount=5").replace(fixed(pid).find("plat=2"), 6, "plat=1.0"), "plat"},
      {"no country", fixed(pid, "cmd=register&first=A&last=B&email=c&phone=1&birth=1%2F1%2F2000"),
       "country"},
      {"empty first", fixed(pid, "cmd=register&first=" + reg), "first"},
      {"long first", fixed(pid, "cmd=register&first=" + std::string(101, 'x') + reg), "first"},
      {"bad birth", fixed(pid, "cmd=register&first=A&last=B&email=c&phone=1&birth=1990&country=US"),
       "birthday"},
      {"birth month 13", birth("13%2F45%2F2000"), "birthday"},
      {"birth all zero", birth("0%2F0%2F0000"), "birthday"},
      {"birth all nines", birth("99%2F99%2F9999"), "birthday"},
      {"birth day 32", birth("1%2F32%2F2000"), "birthday"},
      {"birth day 0", birth("1%2F0%2F2000"), "birthday"},
      {"birth before 1905", birth("1%2F1%2F1904"), "birthday"},
      {"birth in the future", birth("1%2F1%2F" + std::to_string(thisYear + 2)), "birthday"},
      {"long world", fixed(pid, "cmd=boughtworld&world=" + std::string(41, 'w')), "world"},
      {"no world", fixed(pid, "cmd=boughtworld"), "world"},
      // The balance before paying counts as a report, bounded as "coins" is.
      {"entries beyond what the game could have paid",
       fixed(pid, "cmd=addEnt&amount=1000000&prodId=" + prod + "&coins=0"), "enough coins"},
      {"entries leaving more than the game could have paid",
       fixed(pid, "cmd=addEnt&amount=1&prodId=" + prod + "&coins=100000000"), "do not match"},
      {"entries with a request id that is no id",
       fixed(pid, "cmd=addEnt&amount=1&prodId=" + prod + "&coins=50&rid=a%2Fb"), "rid"},
      {"entries with a request id too long",
       fixed(pid, "cmd=addEnt&amount=1&prodId=" + prod + "&coins=50&rid=" + std::string(65, 'r')),
       "rid"},
      {"entries leaving a huge balance",
       fixed(pid, "cmd=addEnt&amount=1&prodId=" + prod + "&coins=100000000000000"), "do not match"},
      {"entries unknown prize", fixed(pid, "cmd=addEnt&amount=1&prodId=999&coins=50"),
       "no longer available"},
      {"entries text prize", fixed(pid, "cmd=addEnt&amount=1&prodId=1%3B+DROP&coins=50"),
       "no longer available"},
      {"entries no prize", fixed(pid, "cmd=addEnt&amount=1&prodId=&coins=50"),
       "no longer available"},
      {"entries zero", fixed(pid, "cmd=addEnt&amount=0&prodId=" + prod + "&coins=150"), "amount"},
      {"entries text coins", fixed(pid, "cmd=addEnt&amount=1&prodId=" + prod + "&coins=lots"),
       "coins"},
      {"entries unregistered", fixed(other, "cmd=addEnt&amount=1&prodId=" + prod + "&coins=0"),
       "sign up"},
      {"update unregistered", fixed(other, "cmd=update&first=A" + reg), "sign up"},
      {"new player entries", fixed("", "cmd=addEnt&amount=1&prodId=" + prod + "&coins=0"),
       "sign up"},
      {"over the size limit",
       fixed(pid, "cmd=boughtworld&world=cows&pad=" + std::string(9000, 'p')), "too large"},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    json j = post(c.body);
    EXPECT_EQ(j["status"], false) << c.name;
    EXPECT_NE(j.value("error", "").find(c.error), std::string::npos) << c.name << ": " << j.dump();
    EXPECT_EQ(dump(), before) << c.name;
  }
}

// The first and last dates the game's form lets through are taken, on the server's clock.
TEST_F(GameApi, BirthDatesAtTheEdgesAreTaken) {
  const std::time_t nowT = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&nowT, &tm);
  const std::string nextYear = std::to_string(tm.tm_year + 1900 + 1);
  for (const std::string& date :
       std::vector<std::string>{"12%2F31%2F2000", "1%2F1%2F1905", "1%2F1%2F" + nextYear,
                                "12%2F31%2F" + nextYear, "2%2F31%2F1999"}) {
    const std::string pid = newPlayer();
    json j = post(
        fixed(pid, "cmd=register&first=A&last=B&email=c&phone=1&birth=" + date + "&country=US"));
    EXPECT_EQ(j["status"], true) << date << ": " << j.dump();
  }
  const std::string pid = newPlayer();
  EXPECT_EQ(post(fixed(pid,
                       "cmd=register&first=A&last=B&email=c&phone=1&birth=12%2F31%2F1904"
                       "&country=US"))["status"],
            false);
}

// Balance reports are bounded by what the game can pay, on the server's clock.
class BalanceBound : public ServerFixture {
 protected:
  // Calls start() itself instead of the base SetUp(), because the clock has to be in the
  // configuration before the server starts.
  void SetUp() override {
    ServiceConfig config = unlimited();
    config.clock = [this] { return now_.load(); };
    start(config);
  }
  json report(const std::string& pid, int64_t balance) {
    return post(fixed(pid, "cmd=coins&amount=" + std::to_string(balance)));
  }
  // Server time in seconds, which stands still unless a test adds to it. It is atomic because the
  // server may read the clock on another thread while the test changes it.
  std::atomic<int64_t> now_{1'800'000'000};
};

TEST_F(BalanceBound, AnHonestPlayerNeverMeetsTheBound) {
  // The most the game pays: every one of the 24 animals in every half-day block at playMax,
  // doubled, with all allowed videos between rounds; a report after every payment.
  store_->setDefaults(Defaults{5, 5, 10, 10, 1});
  const std::string pid = newPlayer();
  int64_t balance = 10000;
  ASSERT_EQ(report(pid, balance)["status"], true);
  // One animal brings 10 videos at 5 coins plus 2 * 10 for the round, 70 in all. That makes 1680
  // for 24 animals and 5040 for three blocks, so the balance goes from 10000 to 15040.
  for (int block = 0; block < 3; ++block) {
    for (int animal = 0; animal < 24; ++animal) {
      for (int v = 0; v < 10; ++v) {
        balance += 5;
        ASSERT_EQ(report(pid, balance)["status"], true) << block << " " << animal;
      }
      balance += 2 * 10;
      ASSERT_EQ(report(pid, balance)["status"], true) << block << " " << animal;
      // These 24 minutes are taken off the jump after the loop, so each block lasts exactly 12
      // hours.
      now_ += 60;
    }
    // The next block starts at once: the player plays through it too.
    now_ += 12 * 3600 - 24 * 60;
  }
  // Spending is always taken, and earning again after it.
  ASSERT_EQ(report(pid, balance - 5000)["status"], true);
  // This is 20 coins above the balance just reported: a lower report must not stop later earnings
  // from being accepted.
  ASSERT_EQ(report(pid, balance - 4980)["status"], true);
}

// With the shipped defaults (5 a video, rounds of 5 to 10, 10 videos, no multiplier) a new
// player's first report may raise the balance by the opening 10,000, two half-day blocks of the
// 24 animals each paying 2 x 10 and 10 videos of 5, and one more round's videos: 13,410.
TEST_F(BalanceBound, TheLargestHonestFirstRaiseIsTakenAndOneCoinMoreIsNot) {
  ASSERT_EQ(*store_->defaults().value, Defaults{});
  EXPECT_EQ(report(newPlayer(), 13410)["status"], true);
  EXPECT_EQ(report(newPlayer(), 13411)["status"], false);
  // Half a day later the allowance has grown by one block's rounds: 24 x 70.
  const std::string pid = newPlayer();
  ASSERT_EQ(report(pid, 13410)["status"], true);
  now_ += 12 * 3600;
  EXPECT_EQ(report(pid, 13410 + 1680 + 1)["status"], false);
  EXPECT_EQ(report(pid, 13410 + 1680)["status"], true);
}

TEST_F(BalanceBound, AReportAboveTheBoundIsRefusedCountedAndChangesNothing) {
  const std::string pid = newPlayer();
  ASSERT_EQ(report(pid, 10000)["status"], true);
  const std::string before = dump();
  // The first claim is the largest amount that passes as a number; the second is only 5000 above
  // the accepted balance. Their refusals are the first two of the three expected in the log below.
  for (int64_t claim : {int64_t{100'000'000'000'000}, int64_t{10000 + 5000}}) {
    json j = report(pid, claim);
    EXPECT_EQ(j["status"], false) << claim;
    EXPECT_NE(j.value("error", "").find("could have paid"), std::string::npos) << j.dump();
    EXPECT_EQ(j["pid"], pid);  // a known player still learns who they are
    EXPECT_EQ(dump(), before) << claim;
  }
  // Many small reports cannot add up to more than the game pays either.
  int64_t balance = 10000, accepted = 0;
  // The clock stands still here, so the loop has to end at a refused report, the third refusal of
  // this test. balance grows only after an accepted report and so stays at the last stored value.
  // The limit of 1000 keeps the loop finite if no refusal comes, and the check after it tells the
  // two endings apart.
  while (report(pid, balance + 100)["status"] == true && accepted < 1000) {
    balance += 100;
    ++accepted;
  }
  EXPECT_LT(accepted, 1000);
  // A day later the game could have paid more, and the report is taken.
  now_ += 24 * 3600;
  EXPECT_EQ(report(pid, balance + 1000)["status"], true);

  std::vector<std::string> refusals;
  for (int i = 0; i < 100; ++i) {
    // logLines() gives the earlier lines again on each call, so the list is emptied before each
    // pass; otherwise they would be counted twice.
    refusals.clear();
    for (const auto& l : logLines()) {
      if (l.find("refused=balance") != std::string::npos) refusals.push_back(l);
    }
    if (refusals.size() >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(refusals.size(), 3u);
  // Puts the lines in order by their text from total= onwards. The comparison goes by characters,
  // which is enough for 1 to 3 but would place total=10 before total=2.
  std::sort(refusals.begin(), refusals.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find("total=")) < b.substr(b.find("total="));
  });
  EXPECT_NE(refusals.back().find("total=3"), std::string::npos) << refusals.back();
}

TEST_F(GameApi, RefusalsStillTellAKnownPlayerThatTheyAreRegistered) {
  // The client stores "registered" from every reply, false when absent.
  const std::string pid = registeredPlayer(50);
  json j =
      post(fixed(pid, "cmd=addEnt&amount=1000000&prodId=" + std::to_string(product_) + "&coins=0"));
  EXPECT_EQ(j["status"], false);
  EXPECT_EQ(j["registered"], true);
  EXPECT_EQ(j["pid"], pid);
}

TEST_F(GameApi, SqlMetacharactersAreJustText) {
  const std::string pid = newPlayer();
  const std::string evil = "x'); DROP TABLE players; -- \" ; SELECT * FROM players WHERE '1'='1";
  const std::string e = formEncode(evil);
  json reg = post(fixed(pid, "cmd=register&first=" + e + "&last=" + e + "&email=" + e +
                                 "&phone=" + formEncode(evil.substr(0, 40)) +
                                 "&birth=1%2F1%2F2000&country=" + e));
  EXPECT_EQ(reg["status"], true) << reg.dump();
  EXPECT_EQ(post(fixed(pid, "cmd=boughtworld&world=" + formEncode("a' OR '1'='1")))["status"],
            true);
  EXPECT_EQ(post("k=" + kKey + "&pid=" + pid + "&plat=2&did=" + formEncode("ios'; --") +
                 "&cmd=video")["status"],
            true);
  json u = post(fixed(pid, "cmd=getuser"));
  // Decoding what getuser returns has to give back the identical text, so nothing may be stripped
  // or escaped twice on the way in or out.
  for (const char* f : {"fname", "lname", "pemail", "country"}) {
    EXPECT_EQ(formDecode(u[f].get<std::string>()), evil) << f;
  }
  auto all = *store_->players().value;
  EXPECT_EQ(all.size(), 1u);  // the table is there and nothing else matched
  EXPECT_EQ(all[0].worlds, std::vector<std::string>{"a' OR '1'='1"});
}

TEST_F(GameApi, TheLogHasOneLinePerRequestWithoutBodyKeyOrPersonalData) {
  const std::string pid = newPlayer();
  post(fixed(pid,
             "cmd=register&first=Zebulon&last=Quartermaine&email=zq%40mail%2Eexample&"
             "phone=5559876&birth=1%2F1%2F2000&country=Narnia"));
  // The line is written once the reply has gone out.
  auto lines = logLines();
  for (int i = 0; i < 100 && lines.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = logLines();
  }
  ASSERT_EQ(lines.size(), 2u);
  // The two requests' lines may be written in either order.
  const auto registerLine = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("cmd=register") != std::string::npos;
  });
  ASSERT_NE(registerLine, lines.end());
  // The personal values here are plain letters and digits, which read the same encoded or decoded,
  // so one search covers both forms. For that reason zq stands in for the whole address, whose at
  // sign and dot would be escaped.
  for (const std::string& secret :
       {kKey, pid, std::string("Zebulon"), std::string("Quartermaine"), std::string("zq"),
        std::string("5559876"), std::string("Narnia")}) {
    for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << secret;
  }
}

TEST_F(GameApi, WebSitePagesAreServed) {
  for (const char* path : {"/page/143/terms_of_use/", "/page/127/privacy-policy/"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("Pailpop"), std::string::npos);
  }
  // An unknown page has to give 404, which shows that the two pages above do not come from a
  // catch-all route.
  auto missing = client_->Get("/page/1/nothing/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

}  // namespace
}  // namespace services::test
