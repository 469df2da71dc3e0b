// PostgresStore: its connections, the pool they are leased from, and opening the store.
#include "services/PostgresConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "services/PostgresSchema.h"

namespace services {

pg::Result PgConnection::run(const char* sql, std::initializer_list<pg::Param> params,
                             bool binaryResult) {
  std::string& name = prepared_[sql];
  if (name.empty()) {
    std::string candidate = "s" + std::to_string(prepared_.size());
    pg::Result prep(PQprepare(c_, candidate.c_str(), sql, 0, nullptr));
    if (!prep.ok()) {
      report(sql, prep.error());
      prepared_.erase(sql);
      return prep;
    }
    name = candidate;
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const pg::Param& p : params) {
    values.push_back(p.value ? p.value->data() : nullptr);
    lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
    formats.push_back(p.binary ? 1 : 0);
  }
  pg::Result r(PQexecPrepared(c_, name.c_str(), static_cast<int>(values.size()), values.data(),
                              lengths.data(), formats.data(), binaryResult ? 1 : 0));
  if (!r.ok()) report(sql, r.error());
  return r;
}

pg::Result PgConnection::exec(const char* sql) {
  pg::Result r(PQexec(c_, sql));
  if (!r.ok()) report(sql, r.error());
  return r;
}

void PgConnection::report(const char* sql, const char* error) {
  std::string first(sql, std::min<size_t>(std::strlen(sql), 60));
  // libpq's messages end with a line end; one of our own may not.
  const size_t n = std::strlen(error);
  std::fprintf(stderr, "store: %s: %s%s", first.c_str(), error,
               n > 0 && error[n - 1] == '\n' ? "" : "\n");
}

std::string redactDatabaseUrl(const std::string& url) {
  // postgresql://user:secret@host/db and "password=secret" both hide the secret.
  std::string out = url;
  if (auto scheme = out.find("://"); scheme != std::string::npos) {
    auto at = out.find('@', scheme + 3);
    auto colon = out.find(':', scheme + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at) {
      out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  for (size_t pos = 0; (pos = out.find("password=", pos)) != std::string::npos;) {
    size_t end = out.find_first_of(" &", pos);
    if (end == std::string::npos) end = out.size();
    out.replace(pos + 9, end - pos - 9, "***");
    pos += 12;
  }
  return out;
}

std::unique_ptr<PgConnection> pg::connect(const std::string& url) {
  PGconn* c = PQconnectdb(url.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "store: cannot connect to %s: %s", redactDatabaseUrl(url).c_str(),
                 PQerrorMessage(c));
    PQfinish(c);
    return nullptr;
  }
  return std::make_unique<PgConnection>(c);
}

PostgresStore::PostgresStore(std::string url, size_t poolSize)
    : url_(std::move(url)), poolSize_(std::max<size_t>(poolSize, 1)) {}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& url, size_t poolSize) {
  std::unique_ptr<PostgresStore> store(new PostgresStore(url, poolSize));
  auto c = pg::connect(url);
  if (!c) return nullptr;
  if (!migratePostgres(c->raw())) return nullptr;
  store->idle_.push_back(std::move(c));
  return store;
}

PostgresStore::Lease PostgresStore::lease() {
  std::unique_ptr<PgConnection> c;
  {
    std::unique_lock lock(poolMutex_);
    poolFree_.wait(lock, [&] { return !idle_.empty() || leased_ < poolSize_; });
    ++leased_;
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Opened outside the lock: a slow connect must not hold up calls that have a connection.
  if (!c || !c->healthy()) c = pg::connect(url_);
  return Lease(*this, std::move(c));
}

void PostgresStore::giveBack(std::unique_ptr<PgConnection> c) {
  {
    std::lock_guard lock(poolMutex_);
    --leased_;
    if (c && c->healthy()) idle_.push_back(std::move(c));
  }
  poolFree_.notify_one();
}

}  // namespace services
