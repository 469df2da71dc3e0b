#pragma once
// A database of its own for one test, in the PostgreSQL cluster that PAILPOP_TEST_DATABASE_URL
// names (tools/test.sh starts one); dropped again at the end.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <random>
#include <string>

namespace services::test {

class PgTestDatabase {
 public:
  PgTestDatabase() {
    const char* base = std::getenv("PAILPOP_TEST_DATABASE_URL");
    if (!base || !*base) return;
    base_ = base;
    std::random_device rd;
    name_ = "t" + std::to_string(rd()) + std::to_string(rd());
    available_ = admin("CREATE DATABASE " + name_);
  }
  ~PgTestDatabase() {
    if (available_) admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  bool available() const { return available_; }
  const std::string& name() const { return name_; }
  // The test database's URL: the cluster's, with the database name replaced.
  std::string url() const { return base_.substr(0, base_.rfind('/') + 1) + name_; }

  // Runs one statement on the cluster's own database; false on failure.
  bool admin(const std::string& sql) const {
    PGconn* c = PQconnectdb(base_.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  }

 private:
  std::string base_, name_;
  bool available_ = false;
};

// The two stores that the contract and durability tests run on.
enum class StoreKind { sqlite, postgres };

}  // namespace services::test
