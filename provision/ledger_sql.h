#pragma once
// The ledger on a Qt SQL connection, and what differs between the
// databases it runs on.

#include <QSqlDatabase>
#include <memory>
#include <string>

#include "provision/ledger.h"

class QSqlError;
class QSqlQuery;

namespace qx740::provision {

class LedgerDialect {
 public:
  virtual ~LedgerDialect() = default;
  // The ledger as messages name it ("the ledger at shop.db").
  virtual std::string Where() const = 0;
  // Starts a transaction that writes: it waits for other writers rather
  // than failing halfway.
  virtual const char* BeginWrite() const = 0;
  // Counts the tables that are not the ledger's, where a ledger must have
  // a database of its own; nullptr where it shares one.
  virtual const char* CountForeignTables() const { return nullptr; }
  // Inside a writing transaction, before the next attempt's number is
  // taken; nullptr where a writing transaction already excludes others.
  virtual const char* LockAttempts() const { return nullptr; }
  // Around the one write that must be on the disk before its commit
  // returns (a row spent); nullptr where every commit is.
  virtual const char* BeforeDurableWrite() const { return nullptr; }
  virtual const char* AfterDurableWrite() const { return nullptr; }
  // This process as a holder of claims, and whether a holder still lives.
  virtual std::string Holder() const = 0;
  virtual bool HolderAlive(QSqlDatabase& db, const std::string& holder) const = 0;
  // Whether an error means the connection to the database is gone.
  virtual bool ConnectionLost(const QSqlError& /*error*/) const { return false; }
};

// The ledger of a postgresql:// or postgres:// URI (ledger_postgres.cpp).
bool IsPostgresUri(const std::string& where);
std::unique_ptr<Ledger> OpenPostgres(const std::string& uri, std::string& why, bool* unreachable);

class SqlLedger : public Ledger {
 public:
  // The connection (named connectionName()) must be open.
  explicit SqlLedger(std::unique_ptr<LedgerDialect> dialect);
  ~SqlLedger() override;

  const std::string& ConnectionName() const { return connection_; }
  // Checks the schema version, creating the tables in a new database.
  bool Prepare(std::string& why);

  std::string Where() const override;
  bool Lost() const override { return lost_; }
  std::string Holder() const override;
  void SetStation(const std::string& station) override { station_ = station; }
  bool ImportRows(const std::vector<RowUse>& rows, std::string& why) override;
  int ReleaseDeadClaims(std::string& why) override;
  std::vector<LedgerRow> Rows(std::string& why) override;
  std::optional<RowState> StateOf(const std::string& key, std::string& why) override;
  bool DropAttempt(int64_t attempt, std::string& why) override;
  int64_t BeginAttempt(const BoxIdentity& box, const std::string& run, std::string& why) override;
  std::optional<std::string> Claim(const std::vector<std::string>& keys, int64_t attempt,
                                   bool retryFailed, std::string& why) override;
  bool Spend(const std::string& key, int64_t attempt, std::string& why) override;
  bool EndAttempt(int64_t attempt, const BoxRecord& record, std::string& why) override;
  std::vector<nlohmann::json> Attempts(std::string& why) override;

 private:
  QSqlDatabase Db() const;
  // The words of a failed statement; notes a connection that is gone.
  std::string Failure(const QSqlError& error) const;
  // True, with why, when the driver closed a connection it found broken
  // (a statement on it would only warn).
  bool Closed(std::string& why) const;
  bool Exec(QSqlQuery& query, std::string& why) const;
  bool Run(const char* statement, std::string& why) const;
  bool Begin(std::string& why) const;
  bool Commit(std::string& why) const;
  // Rolls back; always false, for "return Fail(why);".
  bool Fail(std::string& why) const;

  std::unique_ptr<LedgerDialect> dialect_;
  std::string connection_;
  std::string station_;
  mutable bool lost_ = false;
};

}  // namespace qx740::provision
