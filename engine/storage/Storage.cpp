#include "engine/storage/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/storage/BoundedJson.h"
#include "engine/util/Console.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

fs::path envPath(const char* name) {
  const char* v = std::getenv(name);
  // XDG: a relative value is invalid and must be ignored.
  if (v && *v && v[0] == '/') return fs::path(v);
  return {};
}

fs::path homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

// XDG_PICTURES_DIR from the environment or from user-dirs.dirs, else ~/Pictures.
fs::path picturesDir(const fs::path& home) {
  if (auto p = envPath("XDG_PICTURES_DIR"); !p.empty()) return p;
  fs::path config = envPath("XDG_CONFIG_HOME");
  if (config.empty()) config = home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=\"";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (auto q = value.find('"'); q != std::string::npos) value.resize(q);
    if (value.rfind("$HOME", 0) == 0) return home / fs::path(value.substr(5)).relative_path();
    if (!value.empty() && value[0] == '/') return fs::path(value);
  }
  return home / "Pictures";
}

bool writeAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

const nlohmann::json kNull;

constexpr const char* kJournal = "saves.journal";

// A name a journal may write to: one plain file in the documents folder.
bool plainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string dumpJson(const nlohmann::json& value) {
  // Invalid UTF-8 in a string is replaced rather than thrown out of dump().
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Moves a file that does not decode to "<name>.corrupt-<n>" (first free n) and says so.
void setAside(const fs::path& path, const std::string& why, Console& console) {
  std::error_code ec;
  for (int n = 1;; ++n) {
    fs::path aside = path;
    aside += ".corrupt-" + std::to_string(n);
    if (fs::exists(aside, ec)) continue;
    fs::rename(path, aside, ec);
    if (ec)
      console.print("storage: " + path.string() + " " + why +
                    " and could not be moved aside: " + ec.message());
    else
      console.print("storage: " + path.string() + " " + why + "; kept as " + aside.string());
    return;
  }
}

}  // namespace

Dirs Dirs::desktopDefaults(const fs::path& resources, const std::string& id,
                           const std::string& name) {
  const fs::path home = homeDir();
  fs::path data = envPath("XDG_DATA_HOME");
  if (data.empty()) data = home / ".local" / "share";
  fs::path cache = envPath("XDG_CACHE_HOME");
  if (cache.empty()) cache = home / ".cache";
  return Dirs{resources, data / id, cache / id, picturesDir(home) / name};
}

Dirs Dirs::under(const fs::path& resources, const fs::path& root) {
  return Dirs{resources, root / "documents", root / "caches", root / "pictures"};
}

void Dirs::createAll() const {
  std::error_code ec;
  for (const auto& d : {documents, caches, pictures})
    if (!d.empty()) fs::create_directories(d, ec);
}

Box::Box(Storage& owner, std::string name, nlohmann::json data)
    : owner_(&owner), name_(std::move(name)), data_(std::move(data)) {}

const nlohmann::json& Box::get(const std::string& key) const {
  auto it = data_.find(key);
  return it == data_.end() ? kNull : *it;
}

bool Box::has(const std::string& key) const { return data_.contains(key); }

void Box::set(const std::string& key, nlohmann::json value) { data_[key] = std::move(value); }

void Box::erase(const std::string& key) { data_.erase(key); }

bool Box::save() {
  const fs::path path = owner_->pathFor(name_ + ".box.json", BaseDir::Documents);
  return owner_->saveJsonFile(path, data_, "box \"" + name_ + "\" to " + path.string());
}

Storage::Storage(Dirs dirs, Console& console) : Storage(std::move(dirs), console, {}) {}

Storage::Storage(Dirs dirs, Console& console, std::function<void(const char* step)> stepHook)
    : dirs_(std::move(dirs)), console_(console), stepHook_(std::move(stepHook)) {
  // A crash during either of these leaves what the next start handles the same way: the
  // replay rewrites whole documents, so running it again from the start is harmless.
  removeInterruptedTemporaries();
  replayJournal();
}

void Storage::removeInterruptedTemporaries() {
  std::error_code ec;
  if (dirs_.documents.empty() || !fs::is_directory(dirs_.documents, ec)) return;
  for (const auto& entry : fs::directory_iterator(dirs_.documents, ec)) {
    const std::string name = entry.path().filename().string();
    // writeFileAtomic names its temporaries ".<target>.tmp-XXXXXX".
    if (name.size() > 12 && name[0] == '.' && name.rfind(".tmp-") == name.size() - 11) {
      std::error_code rm;
      fs::remove(entry.path(), rm);
      step("temporary removed");
    }
  }
}

bool Storage::replayJournal() {
  const fs::path path = pathFor(kJournal, BaseDir::Documents);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    journalPending_ = false;
    return true;
  }
  auto journal = loadJsonFile(path);  // sets an undecodable journal aside
  if (!journal) {
    journalPending_ = false;
    return true;
  }
  const auto docs = journal->is_object() ? journal->find("documents") : journal->end();
  bool ok = true;
  if (docs == journal->end() || !docs->is_array()) {
    setAside(path, "does not hold a list of documents", console_);
    journalPending_ = false;
    return true;
  }
  for (const auto& doc : *docs) {
    const auto file = doc.is_object() ? doc.find("file") : doc.end();
    const auto content = doc.is_object() ? doc.find("content") : doc.end();
    if (file == doc.end() || !file->is_string() || !plainFileName(file->get<std::string>()) ||
        content == doc.end()) {
      console_.print("storage: " + path.string() + " names a document it cannot write; skipped");
      continue;
    }
    ok = writeDocument(pathFor(file->get<std::string>(), BaseDir::Documents), *content) && ok;
  }
  if (!ok) {
    journalPending_ = true;
    return false;
  }
  step("journal replayed");
  fs::remove(path, ec);
  step("journal removed");
  journalPending_ = false;
  return true;
}

bool Storage::writeDocument(const fs::path& path, const nlohmann::json& value) {
  if (writeFileAtomic(path, dumpJson(value), stepHook_)) return true;
  console_.print("storage: could not save " + path.string() + ": " + std::strerror(errno));
  return false;
}

bool Storage::saveTogether(const std::vector<Document>& documents) {
  // A group left half-written by an earlier failure goes first, so it cannot later overwrite
  // this newer content.
  if (journalPending_ && !replayJournal()) return false;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : documents) {
    if (!plainFileName(d.fileName)) {
      console_.print("storage: cannot save \"" + d.fileName + "\" as a document");
      return false;
    }
    list.push_back({{"file", d.fileName}, {"content", d.content}});
  }
  const fs::path journal = pathFor(kJournal, BaseDir::Documents);
  if (!writeFileAtomic(journal,
                       nlohmann::json{{"documents", std::move(list)}}.dump(
                           -1, ' ', false, nlohmann::json::error_handler_t::replace),
                       stepHook_)) {
    console_.print("storage: could not save " + journal.string() + ": " + std::strerror(errno));
    return false;
  }
  step("journal written");
  journalPending_ = true;
  bool ok = true;
  for (const auto& d : documents)
    ok = writeDocument(pathFor(d.fileName, BaseDir::Documents), d.content) && ok;
  if (!ok) return true;  // durable through the journal; finished by the next save or start
  std::error_code ec;
  fs::remove(journal, ec);
  step("journal removed");
  journalPending_ = false;
  return true;
}
Storage::~Storage() = default;

fs::path Storage::pathFor(const std::string& name, BaseDir base) const {
  switch (base) {
    case BaseDir::Resources:
      return dirs_.resources / name;
    case BaseDir::Documents:
      return dirs_.documents / name;
    case BaseDir::Caches:
      return dirs_.caches / name;
  }
  return dirs_.documents / name;
}

std::optional<nlohmann::json> Storage::loadTable(const std::string& fileName) {
  return loadJsonFile(pathFor(fileName, BaseDir::Documents));
}

std::optional<nlohmann::json> Storage::loadTable(const std::string& fileName,
                                                 const Schema& schema) {
  const fs::path path = pathFor(fileName, BaseDir::Documents);
  auto table = loadJsonFile(path);
  if (table && !table->is_object()) {
    // Valid JSON but not a record: kept for inspection, as an undecodable file is.
    setAside(path, "does not hold a record", console_);
    return std::nullopt;
  }
  if (table) checkFields(*table, schema, path);
  return table;
}

void Storage::checkFields(nlohmann::json& doc, const Schema& schema, const fs::path& path) {
  for (const auto& field : dropMistyped(doc, schema))
    if (reported_.insert(path.string() + "\n" + field).second)
      console_.print("storage: " + path.string() + ": field " + field + "; its default is used");
}

bool Storage::saveTable(const std::string& fileName, const nlohmann::json& table) {
  const fs::path path = pathFor(fileName, BaseDir::Documents);
  return saveJsonFile(path, table, path.string());
}

bool Storage::saveJsonFile(const fs::path& path, const nlohmann::json& value,
                           const std::string& what) {
  // A journal still pending would otherwise overwrite this newer content at the next start.
  if (journalPending_) replayJournal();
  if (writeFileAtomic(path, dumpJson(value), stepHook_)) return true;
  console_.print("storage: could not save " + what + ": " + std::strerror(errno));
  return false;
}

Box& Storage::box(const std::string& name, const Schema& schema) {
  const bool fresh = !boxes_.contains(name);
  Box& b = box(name);
  if (fresh) checkFields(b.data_, schema, pathFor(b.fileName(), BaseDir::Documents));
  return b;
}

Box& Storage::box(const std::string& name) {
  auto it = boxes_.find(name);
  if (it != boxes_.end()) return *it->second;
  const fs::path path = pathFor(name + ".box.json", BaseDir::Documents);
  auto data = loadJsonFile(path);
  if (data && !data->is_object()) {
    // Valid JSON but not a box: treat as undecodable so the data is kept, not overwritten.
    setAside(path, "does not hold a box", console_);
    data.reset();
  }
  auto box = std::unique_ptr<Box>(
      new Box(*this, name, data ? std::move(*data) : nlohmann::json::object()));
  return *boxes_.emplace(name, std::move(box)).first->second;
}

std::optional<nlohmann::json> Storage::loadJsonFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  auto bytes = readFile(path);
  std::string why = "cannot be read";
  if (bytes) {
    // Bounded: a document nested deep enough would overflow the stack when written back.
    if (auto parsed = parseBoundedJson(*bytes, kDocumentLimits, &why)) return parsed;
  }
  // Keep the undecodable file for inspection; the next save writes a fresh one beside it.
  setAside(path, why, console_);
  return std::nullopt;
}

bool Storage::writeFileAtomic(const fs::path& path, const std::string& bytes,
                              const SaveStepHook& hook) {
  std::error_code ec;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::create_directories(dir, ec);
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string tmpl = (dir / hidden).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  // The rename is the commit point: before it the old file is intact, after it the new one is
  // complete on disk because it was flushed first.
  bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes);
  if (ok && hook) hook("temp written");
  ok = ok && ::fsync(fd) == 0;
  if (ok && hook) hook("temp synced");
  int savedErrno = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    errno = savedErrno;
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);  // make the rename itself durable
    ::close(dfd);
  }
  if (hook) hook("renamed");
  return true;
}

std::optional<std::string> Storage::readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace engine
