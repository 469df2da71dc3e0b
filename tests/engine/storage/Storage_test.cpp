/*
 * Runs the on-disk store against real files in a temporary folder, from resolving its folders
 * through tables and boxes to groups of documents saved through a journal. The fixture gives each
 * test its own root and a captured console. A test reopens the store by constructing another
 * Storage over the same Dirs, since construction is what clears leftover temporaries and replays a
 * journal. Damage is staged with raw bytes, or with a directory placed where a file should go so
 * that a write fails. Results are checked both through the store and directly on disk.
 */
#include "engine/storage/Storage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/util/Console.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using engine::BaseDir;
using engine::Console;
using engine::Dirs;
using engine::Storage;
using nlohmann::json;

namespace {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path();
    // The resource folder is taken as given, while documents, caches and pictures are derived from
    // the second argument.
    dirs = Dirs::under(root / "res", root);
    dirs.createAll();
    // Echo is off, but lines() still collects what is reported, which consoleMentions relies on.
    console.setEcho(false);
  }

  // Bypasses the store to plant exact bytes. The stream is a temporary that closes at the end of
  // the statement, so the file is complete on return. The parent folder must already exist,
  // because a failed open goes unnoticed here.
  void writeRaw(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Searches everything reported since the test began, so it cannot tell which step wrote the
  // line.
  bool consoleMentions(const std::string& word) const {
    for (const auto& l : console.lines())
      if (l.find(word) != std::string::npos) return true;
    return false;
  }

  test::TempDir tmp{"storage"};
  fs::path root;
  Dirs dirs;
  Console console;
};

TEST_F(StorageTest, DirsUnderOneRootAndCreated) {
  EXPECT_EQ(dirs.documents, root / "documents");
  EXPECT_EQ(dirs.caches, root / "caches");
  EXPECT_EQ(dirs.pictures, root / "pictures");
  EXPECT_TRUE(fs::is_directory(dirs.documents));
  EXPECT_TRUE(fs::is_directory(dirs.caches));
  EXPECT_TRUE(fs::is_directory(dirs.pictures));
  Storage st(dirs, console);
  EXPECT_EQ(st.pathFor("a.json", BaseDir::Documents), root / "documents" / "a.json");
  EXPECT_EQ(st.pathFor("1.png", BaseDir::Caches), root / "caches" / "1.png");
  EXPECT_EQ(st.pathFor("x.png", BaseDir::Resources), root / "res" / "x.png");
}

TEST_F(StorageTest, DesktopDefaultsFollowXdg) {
  struct Case {
    const char* data;
    const char* cache;
    const char* pictures;
    fs::path documents, caches, pics;
  };
  // HOME points into the temporary root, so the expected fallbacks can be built from it.
  const std::string home = root.string();
  const Case cases[] = {
      {"/x/data", "/x/cache", "/x/pics", "/x/data/pailpop", "/x/cache/pailpop", "/x/pics/Pailpop"},
      {nullptr, nullptr, nullptr, home + "/.local/share/pailpop", home + "/.cache/pailpop",
       home + "/Pictures/Pailpop"},
      // Relative XDG values are invalid by the convention and fall back.
      {"rel/data", "", nullptr, home + "/.local/share/pailpop", home + "/.cache/pailpop",
       home + "/Pictures/Pailpop"},
  };
  const char* oldHome = std::getenv("HOME");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "noconfig").c_str(), 1);
  // XDG_CONFIG_HOME names a folder that was never created, so no user-dirs.dirs can supply a
  // pictures folder and the unset cases reach $HOME/Pictures.
  for (const auto& c : cases) {
    // Null removes the variable while an empty string sets it to empty. The third case uses both
    // and expects the empty cache value to fall back just as a missing one does.
    auto set = [](const char* k, const char* v) { v ? ::setenv(k, v, 1) : ::unsetenv(k); };
    set("XDG_DATA_HOME", c.data);
    set("XDG_CACHE_HOME", c.cache);
    set("XDG_PICTURES_DIR", c.pictures);
    Dirs d = Dirs::desktopDefaults("/res", "pailpop", "Pailpop");
    EXPECT_EQ(d.resources, fs::path("/res"));
    EXPECT_EQ(d.documents, c.documents);
    EXPECT_EQ(d.caches, c.caches);
    EXPECT_EQ(d.pictures, c.pics);
  }
  // The pictures folder named in user-dirs.dirs.
  fs::create_directories(root / "cfg");
  // The comment line has to be skipped, the quotes stripped and $HOME expanded. With home at the
  // root, the value becomes root/Bilder, and the last argument of desktopDefaults is appended to
  // it.
  writeRaw(root / "cfg" / "user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  ::setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
  ::unsetenv("XDG_PICTURES_DIR");
  EXPECT_EQ(Dirs::desktopDefaults("/res", "pailpop", "Pailpop").pictures,
            root / "Bilder" / "Pailpop");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(StorageTest, TableRoundTripAndMissingTable) {
  Storage st(dirs, console);
  EXPECT_FALSE(st.loadTable("WORLDS.json").has_value());
  json t = {{"cows", {{"unlocked", true}, {"price", 0}}}, {"goats", {{"price", 1500}}}};
  ASSERT_TRUE(st.saveTable("WORLDS.json", t));
  auto back = st.loadTable("WORLDS.json");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, t);
  // A missing table is an ordinary result: the first load returned nothing and reported nothing
  // either.
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(StorageTest, UndecodableTableIsSetAsideAndReported) {
  Storage st(dirs, console);
  const fs::path p = dirs.documents / "market.json";
  // Content cut off after a comma, an empty file, and bytes that are not valid UTF-8.
  for (const std::string& bad :
       {std::string("{\"a\": 1,"), std::string(""), std::string("\xff\xfe{}")}) {
    writeRaw(p, bad);
    EXPECT_FALSE(st.loadTable("market.json").has_value());
    // The bad file is moved away by the load itself, so the name is free for the next round.
    EXPECT_FALSE(fs::exists(p));
  }
  // Each bad version is kept under its own name, byte for byte.
  EXPECT_EQ(Storage::readFile(dirs.documents / "market.json.corrupt-1"), "{\"a\": 1,");
  // readFile returns an optional, so this tells a kept empty file from one that is absent, which
  // would compare unequal.
  EXPECT_EQ(Storage::readFile(dirs.documents / "market.json.corrupt-2"), "");
  EXPECT_TRUE(fs::exists(dirs.documents / "market.json.corrupt-3"));
  EXPECT_TRUE(consoleMentions("market.json"));
  // A fresh save works and the kept copies stay.
  ASSERT_TRUE(st.saveTable("market.json", json::array({1, 2})));
  EXPECT_EQ(*st.loadTable("market.json"), json::array({1, 2}));
  EXPECT_TRUE(fs::exists(dirs.documents / "market.json.corrupt-1"));
}

TEST_F(StorageTest, BoxesPersistNestedValuesWhenSaved) {
  {
    // The inner scope destroys this store before the next one opens, so whatever is read back came
    // from disk, and destruction by itself must not save a box.
    Storage st(dirs, console);
    auto& b = st.box("SETTINGS");
    EXPECT_TRUE(b.all().empty());
    EXPECT_TRUE(b.get("SOUND_ON").is_null());
    EXPECT_FALSE(b.has("SOUND_ON"));
    b.set("SOUND_ON", true);
    b.set("milked", {{"cow1", {{"block", "AM"}, {"day", 23}}}});
    b.set("gone", 1);
    b.erase("gone");
    EXPECT_EQ(&st.box("SETTINGS"), &b);  // one box per name
    ASSERT_TRUE(b.save());
    st.box("unsaved").set("x", 1);  // never saved: must not persist
  }
  Storage st(dirs, console);
  auto& b = st.box("SETTINGS");
  EXPECT_EQ(b.get("SOUND_ON"), true);
  EXPECT_EQ(b.get("milked")["cow1"]["day"], 23);
  EXPECT_FALSE(b.has("gone"));
  EXPECT_TRUE(st.box("unsaved").all().empty());
  // A box is stored in documents under its name plus .box.json, whereas a table uses its name
  // unchanged.
  EXPECT_TRUE(fs::exists(dirs.documents / "SETTINGS.box.json"));
}

TEST_F(StorageTest, BrokenBoxIsSetAsideNotOverwritten) {
  struct Case {
    std::string bytes;
  };
  // The second case is valid JSON but an array. A box needs an object at the top, so it counts as
  // broken too.
  for (const Case& c : {Case{"{\"SOUND_ON\": tru"}, Case{"[1,2,3]"}}) {
    const fs::path p = dirs.documents / "settings.box.json";
    writeRaw(p, c.bytes);
    // A new store for each round, because one store keeps a single box per name and would hand
    // back the previous round's.
    Storage st(dirs, console);
    auto& b = st.box("settings");
    EXPECT_TRUE(b.all().empty()) << c.bytes;
    b.set("nRuns", 1);
    ASSERT_TRUE(b.save());
    EXPECT_EQ(Storage::readFile(dirs.documents / "settings.box.json.corrupt-1"), c.bytes);
    // Frees the number 1, so both rounds can look for the same name.
    fs::remove(dirs.documents / "settings.box.json.corrupt-1");
  }
  EXPECT_TRUE(consoleMentions("settings.box.json"));
}

TEST_F(StorageTest, AtomicWriteCreatesFoldersAndFailsCleanly) {
  // The length is given so that the string holds the zero byte; built from the literal alone it
  // would end after the a.
  EXPECT_TRUE(Storage::writeFileAtomic(root / "new" / "deep" / "f.bin", std::string("a\0b", 3)));
  EXPECT_EQ(Storage::readFile(root / "new" / "deep" / "f.bin"), std::string("a\0b", 3));
  // A rename keeps the temporary's permissions, so a temporary left readable by its owner only
  // would show up here.
  EXPECT_EQ(fs::status(root / "new" / "deep" / "f.bin").permissions() & fs::perms::others_read,
            fs::perms::others_read);
  writeRaw(root / "plainfile", "x");
  // The parent is a regular file, so no folder can be made there; the call has to return false
  // instead of throwing.
  EXPECT_FALSE(Storage::writeFileAtomic(root / "plainfile" / "f.bin", "data"));
  EXPECT_FALSE(Storage::readFile(root / "missing.bin").has_value());
  // No temporary files are left behind.
  for (const auto& e : fs::directory_iterator(root / "new" / "deep"))
    EXPECT_EQ(e.path().filename(), "f.bin");
}

TEST_F(StorageTest, KilledWriterLeavesOldOrNewFileNeverTorn) {
  Storage st(dirs, console);
  // Two large versions, serialised up front so the child spends its time writing: a kill then
  // lands in the middle of a write almost every round.
  const json a = {{"v", "A"}, {"pad", std::string(2'000'000, 'a')}};
  const json b = {{"v", "B"}, {"pad", std::string(3'000'000, 'b')}};
  const std::string textA = a.dump(), textB = b.dump();
  const fs::path path = dirs.documents / "state.json";
  // A whole file must exist before the first round, since the child may be killed before its first
  // rename.
  ASSERT_TRUE(Storage::writeFileAtomic(path, textA));
  for (int round = 0; round < 8; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit, so the child never returns into the test framework and only the
      // signal ends it. It starts with textB and alternates, so successive writes differ.
      for (int i = 0;; ++i) Storage::writeFileAtomic(path, i % 2 ? textA : textB);
    }
    // The delay grows from 20 to 111 ms over the eight rounds, which moves the kill to different
    // points of the write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Once waitpid has reaped the child, no writer is left that could change the file during the
    // checks.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto bytes = Storage::readFile(path);
    ASSERT_TRUE(bytes.has_value());
    // The two texts differ in length and in padding, so a mixture or a shortened file matches
    // neither.
    EXPECT_TRUE(*bytes == textA || *bytes == textB)
        << "torn file of " << bytes->size() << " bytes in round " << round;
    // This store was opened before the loop, so temporaries of killed children may still lie in
    // the folder and must not disturb the load.
    auto loaded = st.loadTable("state.json");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(*loaded == a || *loaded == b);
  }
}

TEST_F(StorageTest, OpeningRemovesTemporariesAndFinishesALeftJournal) {
  writeRaw(dirs.documents / ".WORLDS.json.tmp-a1B2c3", "half a wor");
  writeRaw(dirs.documents / ".keep.tmp-notours", "x");  // not a temporary's shape
  writeRaw(dirs.documents / "a.json", R"({"old":true})");
  // Of the four entries, the first two are replayed, the third would step out of the documents
  // folder and the fourth has a number for a name. The bad entries neither hold back the good ones
  // nor keep the journal alive.
  writeRaw(dirs.documents / "saves.journal",
           json{{"documents",
                 {{{"file", "a.json"}, {"content", {{"new", true}}}},
                  {{"file", "b.box.json"}, {"content", {{"data", {1, 4}}}}},
                  {{"file", "../outside.json"}, {"content", 1}},
                  {{"file", 7}, {"content", 1}}}}}
               .dump());
  Storage st(dirs, console);
  EXPECT_FALSE(fs::exists(dirs.documents / ".WORLDS.json.tmp-a1B2c3"));
  EXPECT_TRUE(fs::exists(dirs.documents / ".keep.tmp-notours"));
  EXPECT_FALSE(fs::exists(dirs.documents / "saves.journal"));
  EXPECT_FALSE(fs::exists(root / "outside.json"));
  EXPECT_EQ(st.loadTable("a.json"), json({{"new", true}}));
  EXPECT_EQ(st.box("b").get("data"), json({1, 4}));
  EXPECT_TRUE(consoleMentions("cannot write"));
}

TEST_F(StorageTest, AGroupWhoseDocumentFailsIsFinishedBeforeTheNextSave) {
  Storage st(dirs, console);
  fs::create_directories(dirs.documents / "b.json");             // a rename onto it fails
  ASSERT_TRUE(st.saveTogether({{"a.json", 1}, {"b.json", 2}}));  // durable through the journal
  // The save counted as successful although b.json is not in place; the journal remains as the
  // record of what is still owed.
  EXPECT_TRUE(fs::exists(dirs.documents / "saves.journal"));
  fs::remove(dirs.documents / "b.json");
  // A later save of a document of the group must not be overwritten by the journal afterwards.
  ASSERT_TRUE(st.saveTable("a.json", 5));
  EXPECT_FALSE(fs::exists(dirs.documents / "saves.journal"));
  EXPECT_EQ(st.loadTable("b.json"), json(2));
  Storage reopened(dirs, console);
  EXPECT_EQ(reopened.loadTable("a.json"), json(5));
}

TEST_F(StorageTest, EachDocumentIsFlushedBeforeItIsRenamedIntoPlace) {
  Storage st(dirs, console);
  std::vector<std::string> steps;
  st.setSaveStepHook([&](const char* step) { steps.push_back(step); });
  ASSERT_TRUE(st.saveTable("a.json", 1));
  // Syncing before the rename matters: otherwise a power loss could leave the final name pointing
  // at data that never reached the disk.
  EXPECT_EQ(steps, (std::vector<std::string>{"temp written", "temp synced", "renamed"}));
  steps.clear();
  ASSERT_TRUE(st.saveTogether({{"a.json", 2}, {"b.json", 3}}));
  const std::vector<std::string> file = {"temp written", "temp synced", "renamed"};
  // The journal is itself written through a temporary, so its three steps come before "journal
  // written". Two documents then take three steps each, giving 3 + 1 + 3 + 3 + 1 = 11. Removing
  // the journal any earlier would lose the record needed to finish the group.
  std::vector<std::string> group = {"temp written", "temp synced", "renamed", "journal written"};
  group.insert(group.end(), file.begin(), file.end());
  group.insert(group.end(), file.begin(), file.end());
  group.push_back("journal removed");
  EXPECT_EQ(steps, group);
}

TEST_F(StorageTest, AJournalWhoseDocumentStillCannotBeWrittenWaitsForALaterStart) {
  {
    Storage st(dirs, console);
    // A directory with something in it can be replaced neither by renaming a file onto it nor by a
    // plain remove.
    fs::create_directories(dirs.documents / "b.json" / "blocked");
    ASSERT_TRUE(st.saveTogether({{"a.json", 1}, {"b.json", 2}}));
  }
  {
    Storage blocked(dirs, console);  // the replay fails again: the journal must stay
    EXPECT_TRUE(fs::exists(dirs.documents / "saves.journal"));
    EXPECT_EQ(blocked.loadTable("a.json"), json(1));
  }
  fs::remove_all(dirs.documents / "b.json");
  // With the obstacle gone, opening the store is enough to complete the group; no further save is
  // needed.
  Storage later(dirs, console);
  EXPECT_FALSE(fs::exists(dirs.documents / "saves.journal"));
  EXPECT_EQ(later.loadTable("b.json"), json(2));
}

TEST_F(StorageTest, AGroupThatCannotStartChangesNothing) {
  Storage st(dirs, console);
  ASSERT_TRUE(st.saveTable("a.json", 1));
  // A directory under the journal's name stops the journal from being written, so the group is
  // refused before a document is touched.
  fs::create_directories(dirs.documents / "saves.journal");
  EXPECT_FALSE(st.saveTogether({{"a.json", 2}}));
  EXPECT_FALSE(st.saveTogether({{"../a.json", 2}}));
  EXPECT_EQ(st.loadTable("a.json"), json(1));
}

}  // namespace
