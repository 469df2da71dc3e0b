#pragma once
// What the parts of SqliteStore share (its .cpp files: the connection and its statements, the
// group-commit batcher, the checkpointer, the domain SQL); not for use outside them.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>

#include "services/SqliteStore.h"

namespace services {

// A cached prepared statement, reset and unbound when it goes out of scope.
class SqliteStore::Statement {
 public:
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  Statement(const Statement&) = delete;
  ~Statement() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  bool valid() const { return s_ != nullptr; }

  Statement& bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Statement& bind(int i, double v) {
    sqlite3_bind_double(s_, i, v);
    return *this;
  }
  Statement& bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int i, const std::string& v) {
    sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  bool run() { return step() == SQLITE_DONE; }

  int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  double real(int col) const { return sqlite3_column_double(s_, col); }
  bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  std::string text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* s_;
};

template <typename F>
auto SqliteStore::inBatch(F&& f) -> decltype(f()) {
  return inBatch(false, std::forward<F>(f));
}

template <typename F>
auto SqliteStore::inBatch(bool oneStatement, F&& f) -> decltype(f()) {
  using R = decltype(f());
  R result = R::fail(StoreError::failed);
  std::function<StoreError()> work = [&] {
    result = f();
    return result.ok() ? StoreError::none : result.error;
  };
  StoreError e = submit(work, oneStatement);
  // A job that succeeded inside a batch that then failed to commit did not happen.
  if (e != StoreError::none && result.ok()) return R::fail(e);
  return result;
}

}  // namespace services
