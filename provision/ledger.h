#pragma once
// The ledger: the one record of which CSV row went to which box. It holds
// the rows (by key), each row's state and one record per box attempt, in a
// database that several processes share: two runs, or the workers of one
// run, never hand one row to two boxes.
//
// A row's life: free -> claimed (in one transaction, before anything is
// sent to the box) -> spent (committed before the first step that carries
// any of its values) -> failed when the box then failed. A claimed row
// whose box failed before any of its values went goes back to free. A run
// killed at any point leaves every row free (nothing of it reached a box),
// spent or failed (it may have); never "sent but free". Claims of a holder
// that died are released by the next run: claimed rows go back to free, a
// spent row whose attempt never ended becomes failed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "provision/box_record.h"

namespace qx740::provision {

enum class RowState { kFree, kClaimed, kSpent, kFailed };
const char* RowStateName(RowState state);

struct LedgerRow {
  std::string key;
  std::string file;
  int line = 0;
  RowFields fields;
  RowState state = RowState::kFree;
  int64_t attempt = 0;  // the box attempt that holds or last used it (0: none)
  std::string device;   // that attempt's box
  std::string serial;
  std::string station;  // the station that made that attempt
};

// Whether where names a database server's ledger (postgresql://,
// postgres://) rather than a file.
bool IsDatabaseUri(const std::string& where);

class Ledger {
 public:
  // Opens the ledger named by where, creating its tables on first use:
  // an SQLite file (created with mode 0600; a symbolic link, something that
  // is not a regular file or a file of another user is refused), or a
  // PostgreSQL database named by a postgresql:// (or postgres://) URI, which
  // several stations share (a password in the URI is refused: libpq reads
  // PGPASSWORD or ~/.pgpass). A database of another schema version is
  // refused. Empty on failure, with why; unreachable (when given) tells
  // whether the database could not be reached at all, so that trying again
  // later may succeed.
  static std::unique_ptr<Ledger> Open(const std::string& where, std::string& why,
                                      bool* unreachable = nullptr);
  virtual ~Ledger() = default;

  // The ledger as messages name it ("the ledger at postgresql://host/db"),
  // never with a password.
  virtual std::string Where() const = 0;

  // Whether the last failure was the database going away (its server
  // stopped, the connection broke): this ledger is of no further use, a new
  // one opened later may be.
  virtual bool Lost() const = 0;

  // The text that names this process as a holder of claims.
  virtual std::string Holder() const = 0;

  // The station recorded with each attempt this ledger begins (by default
  // the host name).
  virtual void SetStation(const std::string& station) = 0;

  // Takes a CSV's rows in: new keys become free rows; a free row takes the
  // CSV's values; a row that is claimed, spent or failed keeps the values
  // it was given (editing a cell of a spent row does not free it).
  virtual bool ImportRows(const std::vector<RowUse>& rows, std::string& why) = 0;

  // Releases the claims of holders that are gone: claimed rows become free
  // again, a spent row whose attempt never ended becomes failed, and that
  // attempt is marked interrupted. Returns how many rows changed.
  virtual int ReleaseDeadClaims(std::string& why) = 0;

  // Every row, in key order of first import (CSV order).
  virtual std::vector<LedgerRow> Rows(std::string& why) = 0;

  // The state of the row with this key; nullopt when there is none (or
  // the ledger failed: why says so).
  virtual std::optional<RowState> StateOf(const std::string& key, std::string& why) = 0;

  // A new box attempt (its number, counting across runs); 0 on failure.
  virtual int64_t BeginAttempt(const BoxIdentity& box, const std::string& run,
                               std::string& why) = 0;

  // Claims, for the attempt, the first row of keys (in that order) that is
  // free, or failed when retryFailed. nullopt when none is left (why
  // empty) or the ledger failed (why says so).
  virtual std::optional<std::string> Claim(const std::vector<std::string>& keys, int64_t attempt,
                                           bool retryFailed, std::string& why) = 0;

  // Removes an attempt that found no row and sent nothing.
  virtual bool DropAttempt(int64_t attempt, std::string& why) = 0;

  // The claimed row becomes spent, committed. False: it must not be sent.
  virtual bool Spend(const std::string& key, int64_t attempt, std::string& why) = 0;

  // Ends the attempt with its record: a claimed row goes back to free, a
  // spent row stays spent when the box is done, else becomes failed.
  virtual bool EndAttempt(int64_t attempt, const BoxRecord& record, std::string& why) = 0;

  // The report line of every ended attempt, in order.
  virtual std::vector<nlohmann::json> Attempts(std::string& why) = 0;
};

}  // namespace qx740::provision
