// The ledger on Qt SQL. The statements are plain SQL that SQLite and
// PostgreSQL both take; where they differ (how a writing transaction
// starts, how a claim's holder is known to be alive) the dialect says.

#include "provision/ledger_sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <set>

namespace qx740::provision {
namespace {

// Prepare stores this number in a new ledger and accepts no other, as there is no migration. A
// change to the tables needs a new number, or ledgers with the old tables would still be opened.
constexpr int kSchemaVersion = 1;

// Prepare runs these in order inside one transaction. A row's attempt and an attempt's row_key
// point at each other with no foreign key, so the methods that change one must keep the other in
// step.
const char* const kSchema[] = {
    "CREATE TABLE ledger_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    // ord: the order in which rows first came in, so that rows are offered
    // in CSV order. claimed_from: the state a claim goes back to.
    "CREATE TABLE ledger_rows (key TEXT PRIMARY KEY, ord INTEGER NOT NULL, file TEXT NOT NULL, "
    "line INTEGER NOT NULL, fields TEXT NOT NULL, state TEXT NOT NULL, holder TEXT, "
    "attempt BIGINT, claimed_from TEXT)",
    // outcome: NULL while the attempt runs; ok, failed, interrupted.
    "CREATE TABLE ledger_attempts (id BIGINT PRIMARY KEY, run TEXT NOT NULL, holder TEXT NOT NULL, "
    "station TEXT NOT NULL, row_key TEXT, started TEXT NOT NULL, ended TEXT, device TEXT NOT NULL, "
    "serial TEXT, "
    "version TEXT, held_sn TEXT, outcome TEXT, record TEXT)",
};

// The inverse of RowStateName. The same words also stand in the SQL statements below, so renaming
// a state means changing all of them together. A word not listed reads as free.
RowState StateFromName(const QString& name) {
  if (name == "claimed") return RowState::kClaimed;
  if (name == "spent") return RowState::kSpent;
  if (name == "failed") return RowState::kFailed;
  return RowState::kFree;
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

std::string Std(const QVariant& value) {
  return value.toString().toStdString();
}

// An absent text becomes SQL NULL, which Attempts later tests for to leave the field absent again.
QVariant Nullable(const std::optional<std::string>& text) {
  return text ? QVariant(Text(*text)) : QVariant();
}

// Writes an array of pairs, such as [["a","1"],["b","2"]], which keeps the order of the fields and
// any repeated name, as a JSON object would not. Bytes that are not valid UTF-8 are replaced,
// where dump would otherwise throw.
std::string FieldsText(const RowFields& fields) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, value] : fields)
    list.push_back({name, value});
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads what FieldsText wrote, without exceptions: text that is not a JSON array gives no fields,
// and an element that is not a pair of strings is skipped.
RowFields FieldsFrom(const std::string& text) {
  RowFields fields;
  const auto list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return fields;
  for (const auto& pair : list) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
      fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return fields;
}

// The first line of what the database said, else the driver's words.
std::string ErrorText(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  return text.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

// Qt keeps connections in one list for the whole process, and adding a name twice replaces the
// first connection. The atomic counter gives each ledger its own name even when threads create
// them at once.
std::string NewConnectionName() {
  static std::atomic<int> next{0};
  return "qx740-ledger-" + std::to_string(++next);
}

}  // namespace

const char* RowStateName(RowState state) {
  switch (state) {
    case RowState::kFree:
      return "free";
    case RowState::kClaimed:
      return "claimed";
    case RowState::kSpent:
      return "spent";
    case RowState::kFailed:
      return "failed";
  }
  return "free";
}

SqlLedger::SqlLedger(std::unique_ptr<LedgerDialect> dialect)
    : dialect_(std::move(dialect)), connection_(NewConnectionName()), station_(HostName()) {}

SqlLedger::~SqlLedger() {
  {
    // The inner scope ends this handle before removeDatabase runs; Qt requires that no
    // QSqlDatabase for the name is still in use then.
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(connection_), false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(QString::fromStdString(connection_));
}

QSqlDatabase SqlLedger::Db() const {
  // The false keeps Qt from quietly reopening a closed connection. A reopened one would be a new
  // server session, which a holder text naming the old connection no longer matches, and Closed
  // could not report the loss.
  return QSqlDatabase::database(QString::fromStdString(connection_), false);
}

std::string SqlLedger::Where() const {
  return dialect_->Where();
}

// Words a database error and decides whether the ledger is lost, by either sign: the driver closed
// the connection, or the dialect knows the error as a broken one. Nothing here sets lost_ back to
// false.
std::string SqlLedger::Failure(const QSqlError& error) const {
  // A driver that found its connection broken closes it.
  if (Db().isOpen() && !dialect_->ConnectionLost(error))
    return dialect_->Where() + ": " + ErrorText(error);
  lost_ = true;
  const std::string detail = ErrorText(error);
  return (detail.empty() ? "" : detail + "; ") + dialect_->Where() + " is unreachable";
}

// Asked before a method builds its statements, so that a lost connection is reported as
// unreachable and not as some statement's error.
bool SqlLedger::Closed(std::string& why) const {
  if (Db().isOpen()) return false;
  lost_ = true;
  why = "the connection to the database is closed; " + dialect_->Where() + " is unreachable";
  return true;
}

bool SqlLedger::Exec(QSqlQuery& query, std::string& why) const {
  if (Closed(why)) return false;
  if (query.exec()) return true;
  why = Failure(query.lastError());
  return false;
}

bool SqlLedger::Run(const char* statement, std::string& why) const {
  if (Closed(why)) return false;
  QSqlQuery query(Db());
  if (query.exec(QString::fromUtf8(statement))) return true;
  why = Failure(query.lastError());
  return false;
}

bool SqlLedger::Begin(std::string& why) const {
  return Run(dialect_->BeginWrite(), why);
}

bool SqlLedger::Commit(std::string& why) const {
  if (Run("COMMIT", why)) return true;
  std::string ignored;
  // A COMMIT that fails can leave the transaction open (SQLite does so when the database is busy),
  // and the next Begin on this connection would then be refused.
  Run("ROLLBACK", ignored);
  return false;
}

// Returns false whatever happens, so that a caller can undo and leave in one step with "return
// Fail(why)".
bool SqlLedger::Fail(std::string& /*why*/) const {
  // The failure is already in why; the rollback's own is not news.
  std::string ignored;
  Run("ROLLBACK", ignored);
  return false;
}

// Tells three cases apart: a ledger whose version is checked, a database with other content, and a
// new one that gets its tables. The first query runs outside a transaction, because on PostgreSQL
// its failure on a missing table would spoil the transaction for what follows.
bool SqlLedger::Prepare(std::string& why) {
  QSqlDatabase db = Db();
  QSqlQuery version(db);
  version.prepare("SELECT value FROM ledger_meta WHERE name = 'schema'");
  if (version.exec()) {
    if (!version.next()) {
      why = dialect_->Where() + ": not a ledger (it has no schema version)";
      return false;
    }
    const int found = version.value(0).toInt();
    if (found != kSchemaVersion) {
      why = dialect_->Where() + " is a ledger of schema version " + std::to_string(found) +
            "; this qx740ctl keeps version " + std::to_string(kSchemaVersion);
      return false;
    }
    return true;
  }
  // A dialect that gives no statement here skips this check. Where there is one, it keeps the
  // ledger's tables from being created among those of another program.
  if (const char* foreign = dialect_->CountForeignTables()) {
    QSqlQuery count(db);
    if (count.exec(QString::fromUtf8(foreign)) && count.next() && count.value(0).toInt() > 0) {
      why = dialect_->Where() + " is a database but not a ledger; give a new file";
      return false;
    }
  }
  // No tables yet: a new ledger. Two processes may get here at once; the
  // second one's transaction fails on the existing table and reads again.
  if (!Begin(why)) return false;
  for (const char* statement : kSchema) {
    if (!Run(statement, why)) {
      // The rollback has to come before the second look: PostgreSQL refuses further queries in a
      // transaction in which a statement failed.
      Fail(why);
      QSqlQuery again(db);
      if (again.exec("SELECT value FROM ledger_meta WHERE name = 'schema'") && again.next() &&
          again.value(0).toInt() == kSchemaVersion) {
        why.clear();
        return true;
      }
      return false;
    }
  }
  QSqlQuery meta(db);
  // The version is written in the transaction that creates the tables, so no other process sees
  // the tables without it and takes them for something that is not a ledger.
  meta.prepare("INSERT INTO ledger_meta (name, value) VALUES ('schema', ?)");
  meta.addBindValue(QString::number(kSchemaVersion));
  if (!Exec(meta, why)) return Fail(why);
  return Commit(why);
}

std::string SqlLedger::Holder() const {
  return dialect_->Holder();
}

// Takes the rows in all together or not at all: the first failure rolls back those before it.
bool SqlLedger::ImportRows(const std::vector<RowUse>& rows, std::string& why) {
  if (Closed(why)) return false;
  QSqlDatabase db = Db();
  if (!Begin(why)) return false;
  QSqlQuery last(db);
  if (!last.exec("SELECT COALESCE(MAX(ord), 0) FROM ledger_rows") || !last.next()) {
    why = Failure(last.lastError());
    return Fail(why);
  }
  qint64 ord = last.value(0).toLongLong();
  QSqlQuery insert(db);
  // A row that was given out keeps what it was given.
  insert.prepare(
      "INSERT INTO ledger_rows (key, ord, file, line, fields, state) VALUES (?, ?, ?, ?, ?, "
      "'free') ON CONFLICT (key) DO UPDATE SET file = excluded.file, line = excluded.line, "
      "fields = excluded.fields WHERE ledger_rows.state = 'free'");
  for (const RowUse& row : rows) {
    insert.bindValue(0, Text(row.key));
    // A number is used up even for a known key, whose ord the conflict clause leaves alone. With A
    // at 1 and B at 2, importing A, C, B gives C number 4, and the order becomes A, B, C.
    insert.bindValue(1, ++ord);
    insert.bindValue(2, Text(row.file));
    insert.bindValue(3, row.line);
    insert.bindValue(4, Text(FieldsText(row.fields)));
    if (!Exec(insert, why)) return Fail(why);
  }
  return Commit(why);
}

// Returns -1 on failure, with nothing released, as all the updates share one transaction.
int SqlLedger::ReleaseDeadClaims(std::string& why) {
  if (Closed(why)) return -1;
  QSqlDatabase db = Db();
  if (!Begin(why)) return -1;
  QSqlQuery open(db);
  if (!open.exec("SELECT id, holder, row_key FROM ledger_attempts WHERE outcome IS NULL")) {
    why = Failure(open.lastError());
    Fail(why);
    return -1;
  }
  struct Dead {
    qint64 id;
    QString rowKey;
  };
  // The dead attempts are collected first, so that the updates do not change the table while it is
  // still being read.
  std::vector<Dead> dead;
  while (open.next()) {
    const std::string holder = Std(open.value(1));
    if (!dialect_->HolderAlive(db, holder)) {
      dead.push_back({open.value(0).toLongLong(), open.value(2).toString()});
    }
  }
  int changed = 0;
  for (const Dead& attempt : dead) {
    QSqlQuery end(db);
    end.prepare(
        "UPDATE ledger_attempts SET outcome = 'interrupted', ended = ? WHERE id = ? AND outcome "
        "IS NULL");
    end.addBindValue(Text(UtcNow()));
    end.addBindValue(attempt.id);
    if (!Exec(end, why)) {
      Fail(why);
      return -1;
    }
    // A row it only claimed never reached its box: the attempt had none.
    QSqlQuery unused(db);
    // This must run before the row is updated below: it knows an unsent row by its state
    // 'claimed', which that update replaces.
    unused.prepare(
        "UPDATE ledger_attempts SET row_key = NULL WHERE id = ? AND row_key IN (SELECT key FROM "
        "ledger_rows WHERE attempt = ? AND state = 'claimed')");
    unused.addBindValue(attempt.id);
    unused.addBindValue(attempt.id);
    if (!Exec(unused, why)) {
      Fail(why);
      return -1;
    }
    QSqlQuery row(db);
    // A claim goes back to where it came from. A row that failed in attempt 4 and was claimed
    // again by attempt 9, which died, returns to failed and not to free; its attempt stays 9.
    row.prepare(
        "UPDATE ledger_rows SET state = CASE WHEN state = 'claimed' THEN claimed_from ELSE "
        "'failed' END, holder = NULL WHERE attempt = ? AND state IN ('claimed', 'spent')");
    row.addBindValue(attempt.id);
    if (!Exec(row, why)) {
      Fail(why);
      return -1;
    }
    // Counts rows, not attempts: a dead attempt that had claimed nothing adds 0.
    changed += row.numRowsAffected() > 0 ? 1 : 0;
  }
  if (!Commit(why)) return -1;
  return changed;
}

std::vector<LedgerRow> SqlLedger::Rows(std::string& why) {
  if (Closed(why)) return {};
  std::vector<LedgerRow> rows;
  QSqlQuery query(Db());
  query.prepare(
      "SELECT r.key, r.file, r.line, r.fields, r.state, r.attempt, a.device, a.serial, a.station "
      "FROM "
      "ledger_rows r LEFT JOIN ledger_attempts a ON a.id = r.attempt ORDER BY r.ord");
  if (!Exec(query, why)) return rows;
  while (query.next()) {
    LedgerRow row;
    row.key = Std(query.value(0));
    row.file = Std(query.value(1));
    row.line = query.value(2).toInt();
    row.fields = FieldsFrom(Std(query.value(3)));
    row.state = StateFromName(query.value(4).toString());
    // The left join keeps rows that no attempt has held; their NULLs read as attempt 0 and empty
    // texts.
    row.attempt = query.value(5).toLongLong();
    row.device = Std(query.value(6));
    row.serial = Std(query.value(7));
    row.station = Std(query.value(8));
    rows.push_back(std::move(row));
  }
  return rows;
}

// An unknown key leaves why untouched, so a caller that wants to tell it from a failure must pass
// why in empty.
std::optional<RowState> SqlLedger::StateOf(const std::string& key, std::string& why) {
  if (Closed(why)) return std::nullopt;
  QSqlQuery query(Db());
  query.prepare("SELECT state FROM ledger_rows WHERE key = ?");
  query.addBindValue(Text(key));
  if (!Exec(query, why) || !query.next()) return std::nullopt;
  return StateFromName(query.value(0).toString());
}

bool SqlLedger::DropAttempt(int64_t attempt, std::string& why) {
  if (Closed(why)) return false;
  QSqlQuery drop(Db());
  // The condition on row_key protects an attempt that did get a row. Such an attempt stays, and
  // the call still returns true, as a delete that matches nothing is no error.
  drop.prepare("DELETE FROM ledger_attempts WHERE id = ? AND row_key IS NULL");
  drop.addBindValue(static_cast<qint64>(attempt));
  return Exec(drop, why);
}

int64_t SqlLedger::BeginAttempt(const BoxIdentity& box, const std::string& run, std::string& why) {
  if (Closed(why)) return 0;
  QSqlDatabase db = Db();
  if (!Begin(why)) return 0;
  // Numbers are handed out one writer at a time.
  if (const char* lock = dialect_->LockAttempts(); lock && !Run(lock, why)) {
    Fail(why);
    return 0;
  }
  QSqlQuery last(db);
  if (!last.exec("SELECT COALESCE(MAX(id), 0) FROM ledger_attempts") || !last.next()) {
    why = Failure(last.lastError());
    Fail(why);
    return 0;
  }
  // Without one writer at a time, two stations could both read 41 and both insert 42, and one
  // would fail on the primary key. An empty table gives 1, which leaves 0 free to mean failure.
  const qint64 id = last.value(0).toLongLong() + 1;
  QSqlQuery insert(db);
  // The row_key and outcome columns are left NULL: the attempt is running and holds no row yet.
  // ReleaseDeadClaims finds it by that NULL outcome and judges it by the holder stored here.
  insert.prepare(
      "INSERT INTO ledger_attempts (id, run, holder, station, started, device, serial, version, "
      "held_sn) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.addBindValue(id);
  insert.addBindValue(Text(run));
  insert.addBindValue(Text(Holder()));
  insert.addBindValue(Text(station_));
  insert.addBindValue(Text(UtcNow()));
  insert.addBindValue(Text(box.path));
  insert.addBindValue(box.serial.empty() ? QVariant() : QVariant(Text(box.serial)));
  insert.addBindValue(Nullable(box.version));
  insert.addBindValue(Nullable(box.heldSn));
  if (!Exec(insert, why) || !Commit(why)) {
    Fail(why);
    return 0;
  }
  return id;
}

std::optional<std::string> SqlLedger::Claim(const std::vector<std::string>& keys, int64_t attempt,
                                            bool retryFailed, std::string& why) {
  // A missing result means either no row left or a failure, and only why tells which, so an old
  // message must not remain in it.
  why.clear();
  if (Closed(why)) return std::nullopt;
  QSqlDatabase db = Db();
  if (!Begin(why)) return std::nullopt;
  QSqlQuery open(db);
  open.prepare(retryFailed ? "SELECT key, state FROM ledger_rows WHERE state IN ('free', 'failed')"
                           : "SELECT key, state FROM ledger_rows WHERE state = 'free'");
  if (!Exec(open, why)) {
    Fail(why);
    return std::nullopt;
  }
  std::set<std::string> free, failed;
  while (open.next())
    (open.value(1).toString() == "failed" ? failed : free).insert(Std(open.value(0)));
  // A retry gives the failed rows first, then the rest in CSV order.
  std::vector<std::string> candidates;
  // With keys A, B, C, D, of which B failed and the others are free, a retry tries B, A, C, D.
  // Keys in another state, or not in the ledger, drop out.
  for (const auto* pool : {&failed, &free}) {
    for (const std::string& key : keys) {
      if (pool->contains(key)) candidates.push_back(key);
    }
  }
  // The update takes the row only while it is still claimable: of two
  // processes that chose the same row, the second (after the first's
  // commit) changes nothing and goes on to the next candidate.
  QSqlQuery claim(db);
  // In SQL the right-hand sides see the row as it was before the update, so claimed_from gets the
  // old state although state is set in the same statement.
  claim.prepare(
      "UPDATE ledger_rows SET claimed_from = state, state = 'claimed', holder = ?, attempt = ? "
      "WHERE key = ? AND state IN ('free', ?)");
  std::optional<std::string> chosen;
  for (const std::string& key : candidates) {
    claim.bindValue(0, Text(Holder()));
    claim.bindValue(1, static_cast<qint64>(attempt));
    claim.bindValue(2, Text(key));
    // Without a retry the list becomes ('free', 'free'), so that one prepared statement serves
    // both cases.
    claim.bindValue(3, retryFailed ? "failed" : "free");
    if (!Exec(claim, why)) {
      Fail(why);
      return std::nullopt;
    }
    if (claim.numRowsAffected() == 1) {
      chosen = key;
      break;
    }
  }
  if (!chosen) {
    // No row was changed, but the transaction still has to end. If that fails, why is set and the
    // caller learns of a failure rather than of an empty ledger.
    Commit(why);
    return std::nullopt;
  }
  QSqlQuery mark(db);
  // Written in the same transaction as the claim, so that row and attempt name each other from the
  // moment either can be seen by others.
  mark.prepare("UPDATE ledger_attempts SET row_key = ? WHERE id = ?");
  mark.addBindValue(Text(*chosen));
  mark.addBindValue(static_cast<qint64>(attempt));
  if (!Exec(mark, why)) {
    Fail(why);
    return std::nullopt;
  }
  if (!Commit(why)) return std::nullopt;
  return chosen;
}

// Opens no transaction of its own, so the update commits as it runs, and true means the spent
// state is already committed. The conditions demand a live claim by this attempt and this holder;
// a second call for the same row returns false.
bool SqlLedger::Spend(const std::string& key, int64_t attempt, std::string& why) {
  if (Closed(why)) return false;
  QSqlQuery spend(Db());
  spend.prepare(
      "UPDATE ledger_rows SET state = 'spent' WHERE key = ? AND attempt = ? AND holder = ? AND "
      "state = 'claimed'");
  spend.addBindValue(Text(key));
  spend.addBindValue(static_cast<qint64>(attempt));
  spend.addBindValue(Text(Holder()));
  if (const char* before = dialect_->BeforeDurableWrite(); before && !Run(before, why))
    return false;
  // The result is kept rather than acted on at once, because the session's setting must be put
  // back even when the update failed. A failure to put it back is ignored, as it does not undo the
  // row's state.
  const bool spent = Exec(spend, why);
  if (const char* after = dialect_->AfterDurableWrite()) {
    std::string ignored;
    Run(after, ignored);
  }
  if (!spent) return false;
  if (spend.numRowsAffected() != 1) {
    why = dialect_->Where() + ": the row " + key + " is no longer claimed by this box";
    return false;
  }
  return true;
}

bool SqlLedger::EndAttempt(int64_t attempt, const BoxRecord& record, std::string& why) {
  if (Closed(why)) return false;
  QSqlDatabase db = Db();
  if (!Begin(why)) return false;
  QSqlQuery end(db);
  end.prepare(
      "UPDATE ledger_attempts SET outcome = ?, ended = ?, record = ?, version = ?, held_sn = ? "
      "WHERE id = ?");
  end.addBindValue(record.Ok() ? "ok" : record.interrupted ? "interrupted" : "failed");
  end.addBindValue(Text(UtcNow()));
  // The report line is stored whole, and Attempts later returns it as it stands. The version and
  // held_sn set next replace what BeginAttempt stored, with NULL where the record has none.
  end.addBindValue(
      Text(ToJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  end.addBindValue(Nullable(record.box.version));
  end.addBindValue(Nullable(record.box.heldSn));
  end.addBindValue(static_cast<qint64>(attempt));
  QSqlQuery row(db);
  // The claimed case is tested first, so a row whose values were never sent goes back even when
  // the box is done. Only a spent row depends on the outcome. Running in the transaction of the
  // update above, it cannot disagree with the stored record.
  row.prepare(
      "UPDATE ledger_rows SET state = CASE WHEN state = 'claimed' THEN claimed_from WHEN ? THEN "
      "'spent' ELSE 'failed' END, holder = NULL WHERE attempt = ? AND state IN ('claimed', "
      "'spent')");
  row.addBindValue(record.Ok());
  row.addBindValue(static_cast<qint64>(attempt));
  if (!Exec(end, why) || !Exec(row, why)) return Fail(why);
  return Commit(why);
}

std::vector<nlohmann::json> SqlLedger::Attempts(std::string& why) {
  if (Closed(why)) return {};
  std::vector<nlohmann::json> lines;
  QSqlQuery query(Db());
  query.prepare(
      "SELECT a.id, a.started, a.device, a.serial, a.version, a.held_sn, a.outcome, a.record, "
      "r.key, r.file, r.line, r.fields, a.station FROM ledger_attempts a LEFT JOIN ledger_rows r "
      "ON r.key "
      "= a.row_key WHERE a.outcome IS NOT NULL ORDER BY a.id");
  if (!Exec(query, why)) return lines;
  while (query.next()) {
    // A NULL record reads as an empty text, which does not parse to an object, so such an attempt
    // falls through to the rebuilding below.
    auto line = nlohmann::json::parse(Std(query.value(7)), nullptr, false);
    if (line.is_object()) {
      lines.push_back(std::move(line));
      continue;
    }
    // An attempt whose process died: what the ledger knows of it.
    BoxRecord record;
    record.number = query.value(0).toLongLong();
    record.time = Std(query.value(1));
    record.station = Std(query.value(12));
    record.box.path = Std(query.value(2));
    record.box.serial = Std(query.value(3));
    if (!query.value(4).isNull()) record.box.version = Std(query.value(4));
    if (!query.value(5).isNull()) record.box.heldSn = Std(query.value(5));
    // ReleaseDeadClaims cleared row_key where the row was only claimed, so an attempt it marked as
    // interrupted shows values here only if its row had been spent.
    if (!query.value(8).isNull()) {
      record.values = RowUse{Std(query.value(8)), Std(query.value(9)), query.value(10).toInt(),
                             FieldsFrom(Std(query.value(11))), true};
    }
    record.interrupted = true;
    nlohmann::json json = ToJson(record);
    // The rebuilt record has no steps to show, and passing that on would read as if none had run;
    // null says that they are not known.
    json["steps"] = nullptr;
    json["note"] = "the run ended in the middle of this box; its steps are unknown";
    lines.push_back(std::move(json));
  }
  return lines;
}

}  // namespace qx740::provision
