// The localisation tables and the purse, catalogue and frames documents over the real file
// store in a temporary documents folder.
#include "app/core/Lingwick.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/Market.h"
#include "app/core/UserClass.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "support/Runtime.h"

namespace app {
namespace {

using test::TempDir;

// Parsing throws when the file is absent, empty or malformed, so a document that was not written
// fails the test here instead of reading as null.
nlohmann::json readJson(const std::filesystem::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// Whole lines are compared, so a message with extra text before or after the expected wording does
// not count.
bool printed(const engine::Console& console, const std::string& line) {
  for (const auto& l : console.lines())
    if (l == line) return true;
  return false;
}

// GoogleTest builds a new fixture for each test, so the folder starts without tables and the
// console without lines. A test writes its tables first, then constructs a Lingwick over the
// folder and calls initiate().
class LingwickTest : public ::testing::Test {
 protected:
  // Turning echo off does not stop the console from keeping its lines; the tests read them back
  // through lines().
  void SetUp() override { console.setEcho(false); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // Lingwick reads it. Opening it truncates the file, which lets a loop replace a table by writing
  // the same name again.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir.path() / name) << text;
  }
  // The tables are uneven on purpose: es lacks "only_en" and holds the text "NO STRING" for
  // "marker", while ar is listed in language.txt but cannot be parsed.
  void standardTables() {
    write("language.txt", R"({"languages":["en","es","ar"],"default":"en"})");
    write("en.txt", R"({"ok":"OK","only_en":"English only","marker":"Here"})");
    write("es.txt", R"({"ok":"Aceptar","marker":"NO STRING"})");
    write("ar.txt", "{ not json");
  }
  TempDir dir;
  engine::Console console;
};

TEST_F(LingwickTest, LoadsListedTablesSkipsBrokenOnesAndSelectsTheDefault) {
  standardTables();
  // Construction alone selects no language; the tables become readable through initiate().
  Lingwick l(dir.path(), console);
  l.initiate();
  // The supported names are the tables that loaded, in listed order, not the list in language.txt:
  // ar is listed there but drops out.
  EXPECT_EQ(l.getSupportedLanguageNames(), (std::vector<std::string>{"en", "es"}));
  EXPECT_EQ(l.getCurrentLanguageName(), "en");
  EXPECT_EQ(l.getString("ok"), "OK");
  EXPECT_EQ(l.getLanguage("ar"), nullptr);
}

// Each row replaces es.txt and gives the exact line expected for it. Three rows lose the table as
// a whole; the last keeps it and loses just the unusable entries. English must stay readable in
// each case, even though es is the default language here.
TEST_F(LingwickTest, BadTablesAreReportedAndReadAsMissing) {
  const struct {
    std::string es;
    const char* reported;
    bool loaded;
  } cases[] = {
      {"{ not json", "Lingwick: es.txt does not decode; skipped", false},
      {R"({"ok":)" + std::string(50000, '[') + std::string(50000, ']') + "}",
       "Lingwick: es.txt nests too deep; skipped", false},
      {R"(["ok","Aceptar"])", "Lingwick: es.txt is not a table of texts; skipped", false},
      {R"({"ok":{"nested":"x"},"marker":null,"only_en":7})",
       "Lingwick: es.txt has 2 entries that are not text; they read as missing", true},
  };
  for (const auto& c : cases) {
    // The trace is cut to 60 characters because the deeply nested row is over 100,000 characters
    // long.
    SCOPED_TRACE(c.es.substr(0, 60));
    // A console of its own per row keeps a line printed for an earlier row from satisfying this
    // one.
    engine::Console out;
    out.setEcho(false);
    write("language.txt", R"({"languages":["en","es"],"default":"es"})");
    write("en.txt", R"({"ok":"OK","only_en":"English only","marker":"Here"})");
    write("es.txt", c.es);
    Lingwick l(dir.path(), out);
    l.initiate();
    EXPECT_TRUE(printed(out, c.reported));
    EXPECT_EQ(l.getLanguage("es") != nullptr, c.loaded);
    // A key the table lost comes from English.
    EXPECT_EQ(l.getString("ok", "en"), "OK");
    // Only the last row gets here. Its "ok" is an object without plural forms and its "marker" is
    // null, which makes the 2 entries reported; "ok" therefore falls back to the English "OK". The
    // number 7 is not counted among them and reads as the text "7".
    if (c.loaded) {
      EXPECT_EQ(l.getString("ok", "es"), "OK");
      EXPECT_EQ(l.getString("only_en", "es"), "7");
    }
  }
}

// With es current, a lookup tries es, then en, then builds a text from the key itself. "ok" stops
// at the first step, "only_en" at the second and "cant_milk_title" at the third.
TEST_F(LingwickTest, FallsBackToEnglishThenToTheDerivedText) {
  standardTables();
  Lingwick l(dir.path(), console);
  l.initiate();
  l.setCurrentLanguage("es");
  EXPECT_EQ(l.getString("ok"), "Aceptar");
  EXPECT_EQ(l.getString("only_en"), "English only");
  // The derived text turns underscores into spaces and capitalises each word. The miss is also
  // printed, so a missing key shows up in the console as well as on screen.
  EXPECT_EQ(l.getString("cant_milk_title"), "Cant Milk Title");
  EXPECT_TRUE(printed(console, "Lingwick: (Not found) 'cant_milk_title'"));
  // The marker in the current table counts as missing and is not looked up in English.
  EXPECT_EQ(l.getString("marker"), "Marker");
  // A language passed in the call overrides the current one, which is still es.
  EXPECT_EQ(l.getString("ok", "en"), "OK");
}

TEST(PluralCategory, FollowsEachLanguagesRules) {
  // Arabic goes by the last two digits for larger counts: 103 leaves 3 and is "few", 99 is "many",
  // while 100 and 102 leave 0 and 2 and are "other", because "zero" and "two" need exactly 0 and
  // 2. Fractions and negative counts are "other" too. The unlisted language "xx" still gives "one"
  // for 1.
  const struct {
    const char* lang;
    double n;
    const char* want;
  } cases[] = {
      {"en", 1, "one"},     {"en", 0, "other"},  {"en", 2, "other"},   {"en", 1.5, "other"},
      {"es", 1, "one"},     {"es", 21, "other"}, {"ar", 0, "zero"},    {"ar", 1, "one"},
      {"ar", 2, "two"},     {"ar", 3, "few"},    {"ar", 10, "few"},    {"ar", 103, "few"},
      {"ar", 11, "many"},   {"ar", 99, "many"},  {"ar", 100, "other"}, {"ar", 102, "other"},
      {"ar", 2.5, "other"}, {"ar", -1, "other"}, {"xx", 1, "one"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pluralCategory(c.lang, c.n), c.want) << c.lang << " " << c.n;
}

TEST_F(LingwickTest, PluralFormsComeFromTheTablesAndNotesAreIgnored) {
  write("language.txt", R"({"languages":["en","es","ar"],"default":"en"})");
  // Entries whose key starts with "@" are notes beside the texts. "n" has one text per plural
  // category, "plain" has a single text for any count, and "only_en" is absent from the other two
  // tables.
  write("en.txt", R"({"@fixed":{"keys":["n"]},"n":{"one":"%1 entry","other":"%1 entries"},
                      "plain":"Entries: %1","only_en":{"one":"one coin","other":"%1 coins"}})");
  write("es.txt", R"({"@note":"for translators","n":{"other":"%1 participaciones"}})");
  write("ar.txt", R"({"n":{"zero":"z","one":"o","two":"t","few":"f","many":"m","other":"x"}})");
  Lingwick l(dir.path(), console);
  l.initiate();
  // Silence shows that notes and plural objects are not reported as entries that are not text. The
  // streamed front() is evaluated only when the check fails, so it is not called on an empty list.
  EXPECT_TRUE(console.lines().empty()) << console.lines().front();
  // The placeholder comes back unfilled; putting the count in place of %1 is left to the caller.
  EXPECT_EQ(l.getPlural("n", 1), "%1 entry");
  EXPECT_EQ(l.getPlural("n", 5), "%1 entries");
  EXPECT_EQ(l.getPlural("plain", 1), "Entries: %1");
  EXPECT_EQ(l.getString("n"), "%1 entries");  // a plain lookup reads the "other" form
  EXPECT_FALSE(l.getLanguage("en")->contains("@fixed"));
  l.setCurrentLanguage("es");
  // The count 1 asks for "one", which es lacks. The "other" form of the same table wins over
  // English's "%1 entry", so a sentence does not switch language for want of one form.
  EXPECT_EQ(l.getPlural("n", 1), "%1 participaciones") << "a missing form takes \"other\"";
  EXPECT_EQ(l.getPlural("only_en", 1), "one coin") << "a missing key takes English's form";
  l.setCurrentLanguage("ar");
  std::string forms;
  // Each form is a single letter, so the joined string shows which category every count took: 0
  // zero, 1 one, 2 two, 7 few, 42 many and 100 other, giving "zotfmx".
  for (double n : {0, 1, 2, 7, 42, 100}) forms += *l.getPlural("n", n);
  EXPECT_EQ(forms, "zotfmx");
  EXPECT_EQ(l.getPlural("missing_key", 3), "Missing Key");
}

TEST_F(LingwickTest, ConsoleLinesForEveryMiss) {
  standardTables();
  Lingwick l(dir.path(), console);
  // Before initiate() there is no current language, and the result is empty: neither English nor
  // the derived text steps in.
  EXPECT_FALSE(l.getString("ok").has_value());
  EXPECT_TRUE(
      printed(console, "Lingwick: Current language not set via lingwick:setCurrentLanguage(name)"));
  l.initiate();
  // Asking for an unknown language prints a line and leaves the earlier choice in force.
  l.setCurrentLanguage("fr");
  EXPECT_TRUE(printed(console, "Lingwick: Language not found: fr"));
  EXPECT_EQ(l.getCurrentLanguageName(), "en");
  // Naming an unsupported language in the call gives no text at all, unlike a key missing from a
  // loaded table, which falls back. Here ar is unsupported because its file did not parse.
  EXPECT_FALSE(l.getString("ok", "ar").has_value());
  EXPECT_TRUE(printed(console, "Lingwick: Language not supported: ar"));
}

// A missing default is not replaced by the first listed language: en loads, yet no language is
// current until one is set.
TEST_F(LingwickTest, NoDefaultLanguageIsReported) {
  write("language.txt", R"({"languages":["en"]})");
  write("en.txt", R"({"ok":"OK"})");
  Lingwick l(dir.path(), console);
  l.initiate();
  EXPECT_TRUE(printed(console, "Lingwick: No default language set in language.settings"));
  EXPECT_EQ(l.getCurrentLanguage(), nullptr);
}

// The shipped tables: every key the game looks up has wording in all three languages, the
// placeholders survive translation and Arabic is really Arabic.
TEST(ShippedTables, EveryKeyInEveryLanguage) {
  // Keys match exactly, case included, so "Sign up!" and "Sign Up!", "No Thanks" and "No thanks",
  // or "error" and "Error" are separate entries that each table must hold.
  const char* keys[] = {"ok",
                        "error",
                        "video_error",
                        "Play Game",
                        "Frothify",
                        "Store",
                        "help",
                        "help_title",
                        "help_step1",
                        "help_step1_more",
                        "help_step2",
                        "help_step2_more",
                        "help_step3",
                        "help_step3_more",
                        "help_step4",
                        "help_step4_more",
                        "Earn Coins",
                        "Watch Videos",
                        "No Thanks",
                        "cant_earn_title",
                        "video_earned_message",
                        "cant_earn_msg",
                        "your_entries",
                        "could_not_load_title",
                        "error_msg",
                        "success",
                        "success_entries_msg",
                        "submit_entries_msg",
                        "submit_entries",
                        "cancel",
                        "submit",
                        "add_entries_title",
                        "add_entries_msg",
                        "rules",
                        "max_entries",
                        "success_register_msg",
                        "success_update_msg",
                        "complete_title",
                        "complete_title_msg",
                        "signup_msg",
                        "First name",
                        "Last name",
                        "Email",
                        "phone",
                        "country",
                        "privacy",
                        "terms",
                        "Worlds",
                        "Buy",
                        "Yes",
                        "No",
                        "Are you sure you?",
                        "cant_milk_title",
                        "cant_milk_msg",
                        "not_enough_coins_title",
                        "not_enough_coins",
                        "Name",
                        "Buckets",
                        "You have earned",
                        "double_msg",
                        "Double Coins",
                        "No thanks",
                        "Cows",
                        "Goats",
                        "Pigs",
                        "Africa",
                        "Udder Balm",
                        "Flypaper",
                        "Hairbrush",
                        "Coins",
                        "Choose Photo",
                        "Take Picture",
                        "Choose a Frame",
                        "Costs 100 coins, are you sure?",
                        "Place Photo",
                        "Finish",
                        "Save and Share",
                        "Finalize",
                        "Loading...",
                        "Sign up!",
                        "Sign Up!",
                        "Update",
                        "MM",
                        "DD",
                        "YYYY",
                        "legal_notice",
                        "Error",
                        "Please provide a correct birthday",
                        "Dogs",
                        "Human",
                        "your_entries_count",
                        "entries_unavailable_title",
                        "entries_unavailable_msg"};
  engine::Console console;
  console.setEcho(false);
  Lingwick l(test::resourcesDir(), console);
  l.initiate();
  // This has to stop the test on failure, because the loop below dereferences the table of each
  // language and a table that did not load is a null pointer.
  ASSERT_EQ(l.getSupportedLanguageNames(), (std::vector<std::string>{"en", "es", "ar"}));
  for (const char* lang : {"en", "es", "ar"}) {
    const auto* table = l.getLanguage(lang);
    for (const char* key : keys) {
      // The table is asked directly first: getString() would fall back to English and hide a
      // missing translation.
      ASSERT_TRUE(table->contains(key)) << lang << ": " << key;
      ASSERT_FALSE(l.getString(key, lang).value_or("").empty()) << lang << ": " << key;
    }
    // Counted texts carry the count in the forms that need it; Arabic has a form for each of
    // its categories.
    const std::vector<std::string> categories =
        std::string(lang) == "ar"
            ? std::vector<std::string>{"zero", "one", "two", "few", "many", "other"}
            : std::vector<std::string>{"one", "other"};
    for (const char* key : {"video_earned_message", "submit_entries_msg", "your_entries_count"}) {
      // Indexing is sound here because these three keys are also in the list above, whose check
      // ends the test when one is absent.
      ASSERT_TRUE((*table)[key].is_object()) << lang << ": " << key;
      for (const auto& c : categories)
        EXPECT_TRUE((*table)[key].contains(c)) << lang << ": " << key << " " << c;
      EXPECT_NE((*table)[key]["other"].get<std::string>().find("%1"), std::string::npos) << lang;
    }
    // This text takes a second placeholder besides the count, and a translation must not drop it.
    EXPECT_NE((*table)["submit_entries_msg"]["other"].get<std::string>().find("%2"),
              std::string::npos);
    EXPECT_FALSE(table->contains("@fixed")) << "notes are not texts";
  }
  // The English texts the design fixes are their own keys, word for word (the legal notice has a
  // name for a key).
  const auto en = readJson(test::resourcesDir() / "en.txt");
  // The file is parsed directly because the table Lingwick hands out no longer contains "@fixed".
  ASSERT_TRUE(en.contains("@fixed"));
  for (const auto& key : en["@fixed"]["keys"]) {
    ASSERT_TRUE(en.contains(key)) << key;
    if (key != "legal_notice") {
      EXPECT_EQ(en[key], key);
    }
  }
  EXPECT_TRUE(en["legal_notice"].get<std::string>().starts_with("Players must be 13 or older"));
  // U+0600..U+06FF are two-byte sequences starting 0xD8..0xDB.
  const auto arabic = (*l.getLanguage("ar"))["Play Game"].get<std::string>();
  ASSERT_FALSE(arabic.empty());
  // Plain char may be signed, in which case the byte 0xD8 would compare as -40 rather than 216;
  // the cast keeps the range check valid.
  EXPECT_GE(static_cast<unsigned char>(arabic[0]), 0xD8);
  EXPECT_LE(static_cast<unsigned char>(arabic[0]), 0xDB);
  // An empty console also proves that no lookup above missed and that loading reported nothing
  // about the shipped tables.
  EXPECT_TRUE(console.lines().empty());
}

// These tests check persistence by ending one storage and opening another over the same folder, so
// the second set of objects can know only what reached the disk.
class PurseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders must exist before a Storage is opened on them.
    console.setEcho(false);
    dirs.createAll();
  }
  // Tests hold the first storage in an inner block so that it is gone before the next one opens
  // the same documents.
  std::unique_ptr<engine::Storage> reopen() {
    return std::make_unique<engine::Storage>(dirs, console);
  }
  TempDir dir;
  // This must stay declared after dir, since members are initialised in declaration order and it
  // takes its path from there.
  engine::Dirs dirs = engine::Dirs::under(test::resourcesDir(), dir.path());
  engine::Console console;
};

// Constructing the purse is enough to write the document; no purchase or other change is made
// first. The comparison covers the whole file, so an added field or a corrected spelling of
// "ammount" fails it.
TEST_F(PurseTest, FreshInventoryIsSavedWithItsExactShape) {
  auto storage = reopen();
  UserClass user(*storage);
  const auto file = readJson(storage->pathFor("user_inventory.json", engine::BaseDir::Documents));
  EXPECT_EQ(file, nlohmann::json::parse(R"({
    "USER_COINS": 10000,
    "USER_ITEMS": {
      "udder_balm": {"ammount": 1, "id": "udder_balm", "graphic": "udder_balm.png", "order": 1},
      "flypaper":   {"ammount": 1, "id": "flypaper",   "graphic": "flypaper.png",   "order": 2},
      "hairbrush":  {"ammount": 1, "id": "hairbrush",  "graphic": "hairbrush.png",  "order": 3}}})"));
  // The JSON library treats 10000 and 10000.0 as equal, so the comparison above would miss a
  // balance stored as a floating-point number.
  EXPECT_TRUE(file["USER_COINS"].is_number_integer());
}

TEST_F(PurseTest, EveryChangeIsOnDiskBeforeItReturns) {
  {
    auto storage = reopen();
    UserClass user(*storage);
    // A price equal to the balance is affordable; one coin more is not.
    EXPECT_TRUE(user.checkForEnoughCoins(10000));
    EXPECT_FALSE(user.checkForEnoughCoins(10001));
    EXPECT_EQ(user.giveUserCoins(250), 10250);
    user.reduceCoinsByAmmount(10251);  // unchecked: callers ask first
    EXPECT_EQ(user.coins(), -1);
    // With a balance of -1 even a price of 0 is refused, as the test is a plain comparison with
    // the balance.
    EXPECT_FALSE(user.checkForEnoughCoins(0));
    user.giveUserCoins(1);
  }
  auto storage = reopen();
  UserClass again(*storage);
  // The steps add up to 10000 + 250 - 10251 + 1 = 0. A stored balance of 0 must be read back as it
  // is, not mistaken for a missing purse and refilled with the starting 10000.
  EXPECT_EQ(again.coins(), 0);
  EXPECT_TRUE(again.checkForEnoughCoins(0));
}

TEST_F(PurseTest, CatalogueKeepsTheNamesOfTheLanguageItWasMadeIn) {
  // The "es:" prefix marks each name that went through the lookup, so the stored file shows which
  // translator produced it.
  auto spanish = [](const std::string& key) { return key == "Coins" ? "Monedas" : "es:" + key; };
  {
    auto storage = reopen();
    MarketItemsTemplate market(*storage, spanish);
  }
  auto storage = reopen();
  // This translator returns keys unchanged. If the catalogue were rebuilt on opening, the names
  // below would read "Cows" instead of "es:Cows".
  MarketItemsTemplate market(*storage, [](const std::string& key) { return key; });
  const auto file = readJson(storage->pathFor("market.json", engine::BaseDir::Documents));
  EXPECT_EQ(file, market.MARKET);
  // The sizes are asserted first because indexing past the end of a constant JSON array is
  // undefined.
  ASSERT_EQ(file["MARKET_WORLDS"].size(), 4u);
  ASSERT_EQ(file["MARKET_CONSUMABLES"].size(), 3u);
  ASSERT_EQ(file["MARKET_COINS"].size(), 3u);
  EXPECT_EQ(file["MARKET_WORLDS"][0], nlohmann::json::parse(R"({"name":"es:Cows",
    "object":"graphics/marketStuff/cowWorldMarketObject.png","price":0,"id":"cows",
    "available":false,"listId":1})"));
  EXPECT_EQ(file["MARKET_WORLDS"][3]["object"],
            "graphics/marketStuff/elephantWorldMarketObject.png");
  EXPECT_EQ(file["MARKET_WORLDS"][3]["price"], 150);
  EXPECT_EQ(file["MARKET_CONSUMABLES"][0], nlohmann::json::parse(R"({"name":"es:Udder Balm",
    "object":"graphics/marketStuff/udderBalmMarketObject.png","price":100,"id":"udder_balm",
    "available":true,"listId":0})"));
  // The pack's name joins the amount with the translated word "Coins", giving "1000 Monedas". Its
  // price is text with a currency sign, whereas worlds and consumables carry numeric coin prices.
  EXPECT_EQ(file["MARKET_COINS"][2], nlohmann::json::parse(R"({"name":"1000 Monedas",
    "object":"graphics/marketStuff/coins3MarketObject.png","price":"$4.99","id":"coins3",
    "available":true,"listId":0})"));
}

TEST_F(PurseTest, FramesStartWithOneAndAreBoughtOnce) {
  {
    auto storage = reopen();
    BoughtBackgrounds frames(*storage);
    EXPECT_EQ(frames.data(), nlohmann::json::array({1}));
    EXPECT_TRUE(frames.checkIfBackgroundBought(1));
    EXPECT_FALSE(frames.checkIfBackgroundBought(3));
    // Buying frame 3 a second time adds nothing, and frame 2 is appended after it, so the list
    // keeps the order of buying, 1, 3, 2, rather than numeric order.
    frames.onBuyBackground(3);
    frames.onBuyBackground(3);
    frames.onBuyBackground(2);
  }
  auto storage = reopen();
  BoughtBackgrounds frames(*storage);
  EXPECT_EQ(frames.data(), nlohmann::json::array({1, 3, 2}));
  // The box's file holds the field "data" as a list of numbers.
  const auto file =
      readJson(storage->pathFor("BOUGHT_BACKGROUNDS.box.json", engine::BaseDir::Documents));
  EXPECT_EQ(file, nlohmann::json::parse(R"({"data":[1,3,2]})"));
}

}  // namespace
}  // namespace app
