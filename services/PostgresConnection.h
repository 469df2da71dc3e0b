#pragma once
// What the parts of PostgresStore share (its .cpp files: the connection and its pool, the grouped
// "coins" writes, the domain SQL); not for use outside them.
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "services/PostgresStore.h"

namespace services {

namespace pg {

// A statement parameter: text, raw bytes (bytea) or NULL.
struct Param {
  std::optional<std::string> value;
  bool binary = false;

  Param(std::nullopt_t) {}
  Param(const std::string& s) : value(s) {}
  Param(const char* s) : value(std::string(s)) {}
  Param(int64_t v) : value(std::to_string(v)) {}
  Param(int v) : value(std::to_string(v)) {}
  Param(bool v) : value(v ? "true" : "false") {}
  Param(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    value = buf;
  }
  static Param bytes(const std::string& b) {
    Param p(b);
    p.binary = true;
    return p;
  }
  template <typename T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }
};

// An owned result.
class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  ~Result() { PQclear(r_); }

  bool ok() const {
    auto s = r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return r_ ? PQntuples(r_) : 0; }
  bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  int64_t integer(int row, int col) const {
    int64_t v = 0;
    const char* p = PQgetvalue(r_, row, col);
    std::from_chars(p, p + PQgetlength(r_, row, col), v);
    return v;
  }
  double real(int row, int col) const {
    // Values are written by this store with "%.17g"; strtod reads them back exactly.
    return std::strtod(PQgetvalue(r_, row, col), nullptr);
  }
  bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
  const char* error() const { return r_ ? PQresultErrorMessage(r_) : "no result"; }
  // The affected row count of an INSERT/UPDATE/DELETE.
  int64_t changed() const {
    const char* n = r_ ? PQcmdTuples(r_) : "";
    int64_t v = 0;
    std::from_chars(n, n + std::strlen(n), v);
    return v;
  }

 private:
  PGresult* r_;
};

// Opens a connection; nothing (and a message on stderr without the password) on failure.
std::unique_ptr<PgConnection> connect(const std::string& url);

}  // namespace pg

// One libpq connection and the statements prepared on it.
class PgConnection {
 public:
  explicit PgConnection(PGconn* c) : c_(c) {}
  ~PgConnection() { PQfinish(c_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool healthy() const { return PQstatus(c_) == CONNECTION_OK; }

  // Runs one of the store's statements (prepared on first use), text or binary results.
  pg::Result run(const char* sql, std::initializer_list<pg::Param> params = {},
                 bool binaryResult = false);
  // A statement without parameters, not prepared (BEGIN, COMMIT, schema).
  pg::Result exec(const char* sql);
  PGconn* raw() { return c_; }

 private:
  static void report(const char* sql, const char* error);

  PGconn* c_;
  std::unordered_map<const char*, std::string> prepared_;
};

class PostgresStore::Lease {
 public:
  Lease(PostgresStore& s, std::unique_ptr<PgConnection> c) : store_(s), c_(std::move(c)) {}
  Lease(Lease&&) = default;
  ~Lease() { store_.giveBack(std::move(c_)); }
  PgConnection* get() { return c_.get(); }
  // Drops a broken connection and opens another; false when the database cannot be reached.
  bool reconnect() {
    c_ = pg::connect(store_.url_);
    return c_ != nullptr;
  }

 private:
  PostgresStore& store_;
  std::unique_ptr<PgConnection> c_;
};

template <typename T, typename Body>
StoreResult<T> PostgresStore::single(Body&& body) {
  auto l = lease();
  // One retry on a fresh connection when the pooled one turned out to be dead (a database
  // restart): the statement cannot have committed on a connection that never reached it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!l.get() && !l.reconnect()) return StoreResult<T>::fail(StoreError::failed);
    StoreResult<T> r = body(*l.get());
    if (r.ok() || r.error != StoreError::failed || l.get()->healthy() || attempt > 0) return r;
    if (!l.reconnect()) return r;
  }
  return StoreResult<T>::fail(StoreError::failed);
}

template <typename T, typename Body>
StoreResult<T> PostgresStore::transaction(Body&& body) {
  auto l = lease();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!l.get() && !l.reconnect()) return StoreResult<T>::fail(StoreError::failed);
    PgConnection& c = *l.get();
    if (!c.exec("BEGIN").ok()) {
      // Nothing was done on this connection yet: a dead one may be replaced and the call retried.
      if (attempt == 0 && !c.healthy() && l.reconnect()) continue;
      return StoreResult<T>::fail(StoreError::failed);
    }
    StoreResult<T> r = body(c);
    if (!r.ok()) {
      c.exec("ROLLBACK");
      return r;
    }
    // A COMMIT whose answer was lost is reported as a failure: the game then keeps its own state
    // and sends again, which every command tolerates.
    if (!c.exec("COMMIT").ok()) return StoreResult<T>::fail(StoreError::failed);
    return r;
  }
  return StoreResult<T>::fail(StoreError::failed);
}

}  // namespace services
