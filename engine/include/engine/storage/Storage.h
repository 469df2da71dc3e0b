#pragma once
// Files of the app: the read-only resources folder, the documents folder (player state) and the
// caches folder (downloads, logs). Every save is atomic (write to a temporary file, flush, rename)
// so a crash leaves the old or the new file. A document that does not decode is moved aside to
// "<name>.corrupt-<n>" and reported on the console; the caller then sees "no table".
//
// Documents that must change together (a purchase: the price paid and the thing bought) are saved
// with saveTogether(). One atomic rename per file cannot cover two files, so the group goes
// through a journal: the new content of every document is first written, atomically, to
// "saves.journal"; then each document is written; then the journal is removed. Opening the
// storage replays a journal left by a crash (rewriting every document in it) and removes the
// temporary files of interrupted saves. A crash before the journal's rename leaves all the old
// documents, after it all the new ones. A journal keeps the documents as they are, so stored
// files and their readers do not change; moving the related values into one document would
// have changed the files every other part of the game reads.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/Fields.h"

namespace engine {

class Console;

enum class BaseDir { Resources, Documents, Caches };

struct Dirs {
  std::filesystem::path resources;
  std::filesystem::path documents;
  std::filesystem::path caches;
  std::filesystem::path pictures;  // where the gallery stand-in saves and the photo picker looks

  // XDG defaults for a desktop user: $XDG_DATA_HOME/ID, $XDG_CACHE_HOME/ID and the pictures
  // folder's NAME, where the game gives its short id and its display name.
  static Dirs desktopDefaults(const std::filesystem::path& resources, const std::string& id,
                              const std::string& name);
  // Everything below one root folder (tests, --documents).
  static Dirs under(const std::filesystem::path& resources, const std::filesystem::path& root);
  void createAll() const;
};

// A named key-value box: nested JSON values, persisted as "<name>.box.json" in the documents
// folder when saved.
class Box {
 public:
  const nlohmann::json& get(const std::string& key) const;  // null when absent
  bool has(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);
  void erase(const std::string& key);
  const nlohmann::json& all() const { return data_; }
  // Writes the whole box; false (and a console line) when the write failed.
  bool save();
  // The box's file in the documents folder, for a group save.
  std::string fileName() const { return name_ + ".box.json"; }

 private:
  friend class Storage;
  Box(class Storage& owner, std::string name, nlohmann::json data);
  class Storage* owner_;
  std::string name_;
  nlohmann::json data_ = nlohmann::json::object();
};

class Storage {
 public:
  Storage(Dirs dirs, Console& console);
  // The same with the step hook (below) set before opening, so it sees the start-up replay.
  Storage(Dirs dirs, Console& console, std::function<void(const char* step)> stepHook);
  ~Storage();
  const Dirs& dirs() const { return dirs_; }
  std::filesystem::path pathFor(const std::string& name, BaseDir base) const;

  // JSON-table file store: a named JSON file in the documents folder. Empty optional when the
  // file is missing or does not decode (then set aside).
  std::optional<nlohmann::json> loadTable(const std::string& fileName);
  // The same, each field checked against `schema`: a field of the wrong type is removed (it
  // reads as missing) and reported on the console once per file and field.
  std::optional<nlohmann::json> loadTable(const std::string& fileName, const Schema& schema);
  bool saveTable(const std::string& fileName, const nlohmann::json& table);

  // Documents (by file name in the documents folder; a box by Box::fileName()) saved so that a
  // crash at any point leaves either all old or all new contents. True once the group is
  // durable: when a document write fails after that, the journal stays and the group is
  // finished by the next save or the next start. False when nothing changed on disk.
  struct Document {
    std::string fileName;
    nlohmann::json content;
  };
  bool saveTogether(const std::vector<Document>& documents);

  // Test hook: called with the name of each step of a save ("temp written", "temp synced",
  // "renamed",
  // "journal written", "journal removed") and of the start-up replay ("temporary removed",
  // the replayed documents' steps, "journal replayed", "journal removed"), so a test can stop
  // the process exactly there.
  using SaveStepHook = std::function<void(const char* step)>;
  void setSaveStepHook(SaveStepHook hook) { stepHook_ = std::move(hook); }

  // The box of that name, loaded on first use (empty when new). Lives as long as the storage.
  Box& box(const std::string& name);
  // The same, checked against `schema` when first loaded (as loadTable does).
  Box& box(const std::string& name, const Schema& schema);

  // Atomic write of raw bytes to any path (used by saves, screenshots and downloads).
  static bool writeFileAtomic(const std::filesystem::path& path, const std::string& bytes,
                              const SaveStepHook& hook = {});
  static std::optional<std::string> readFile(const std::filesystem::path& path);

 private:
  friend class Box;
  std::optional<nlohmann::json> loadJsonFile(const std::filesystem::path& path);
  // Writes `value` as indented JSON; on failure says "could not save <what>" and the reason.
  bool saveJsonFile(const std::filesystem::path& path, const nlohmann::json& value,
                    const std::string& what);
  bool writeDocument(const std::filesystem::path& path, const nlohmann::json& value);
  // Startup: drop leftovers of interrupted saves, finish a journal a crash left behind.
  void removeInterruptedTemporaries();
  bool replayJournal();
  void checkFields(nlohmann::json& doc, const Schema& schema, const std::filesystem::path& path);
  void step(const char* name) const {
    if (stepHook_) stepHook_(name);
  }
  Dirs dirs_;
  Console& console_;
  SaveStepHook stepHook_;
  bool journalPending_ = false;
  std::set<std::string> reported_;  // file and field of each mistyped field already reported
  std::map<std::string, std::unique_ptr<Box>> boxes_;
};

}  // namespace engine
