// The ledger on PostgreSQL, which the stations of a line share. A claim
// names its holder by the database connection (the server's process id
// for it and when that process started): a station that dies, or whose
// connection breaks, leaves a holder that pg_stat_activity no longer lists,
// and the next run releases what it held. Writing transactions run at READ
// COMMITTED: a claim's conditional update that waited for another
// station's claim of the same row reads the row again and takes nothing.

#include "provision/ledger_postgres.h"

#include <QByteArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <set>

#include "provision/ledger_sql.h"

namespace qx740::provision {
namespace {

// How long connecting may take unless the URI says (libpq waits forever).
constexpr const char* kConnectTimeoutSeconds = "10";

constexpr const char* kPasswordRefused =
    "give the password in PGPASSWORD or ~/.pgpass, never on the command line";

bool IsKeyword(const QString& key) {
  if (key.isEmpty()) return false;
  for (const QChar c : key) {
    if (!(c.isLower() && c.unicode() < 128) && c != QLatin1Char('_')) return false;
  }
  return true;
}

// A value as libpq's connection string takes it, in single quotes.
std::string Quoted(const QString& value) {
  std::string text = "'";
  for (const char c : value.toStdString()) {
    if (c == '\\' || c == '\'') text += '\\';
    text += c;
  }
  return text + "'";
}

class PostgresDialect : public LedgerDialect {
 public:
  explicit PostgresDialect(std::string where) : where_(std::move(where)) {}

  std::string Where() const override { return where_; }
  const char* BeginWrite() const override { return "BEGIN ISOLATION LEVEL READ COMMITTED"; }
  // Attempt numbers are MAX(id) + 1: one writer at a time takes one.
  const char* LockAttempts() const override {
    return "LOCK TABLE ledger_attempts IN SHARE ROW EXCLUSIVE MODE";
  }
  // A site may let commits return before the disk has them; not "spent".
  const char* BeforeDurableWrite() const override { return "SET synchronous_commit = on"; }
  const char* AfterDurableWrite() const override { return "RESET synchronous_commit"; }
  std::string Holder() const override { return holder_; }
  void SetHolder(std::string holder) { holder_ = std::move(holder); }

  // "pg/PID/START": alive while the server lists a connection of that
  // process id that started then. A connection of another role whose start
  // this role may not see counts as alive: it cannot be told dead.
  bool HolderAlive(QSqlDatabase& db, const std::string& holder) const override {
    const size_t first = holder.find('/');
    const size_t second = holder.find('/', first == std::string::npos ? first : first + 1);
    if (holder.substr(0, first) != "pg" || second == std::string::npos) return false;
    const std::string pid = holder.substr(first + 1, second - first - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
    QSqlQuery query(db);
    query.prepare(
        "SELECT extract(epoch FROM backend_start)::text FROM pg_stat_activity WHERE pid = ?");
    query.addBindValue(QString::fromStdString(pid).toInt());
    // Unsure (the query failed): keep the claim.
    if (!query.exec()) return true;
    while (query.next()) {
      if (query.value(0).isNull() ||
          query.value(0).toString().toStdString() == holder.substr(second + 1))
        return true;
    }
    return false;
  }

  // Class 08 (connection exception), the server shutting down or starting
  // up (57P01-57P03), or libpq's own words with no SQLSTATE at all (the
  // server closed the connection, none could be made).
  bool ConnectionLost(const QSqlError& error) const override {
    const QString code = error.nativeErrorCode();
    if (code.isEmpty()) return error.type() != QSqlError::NoError;
    return code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
           code == QLatin1String("57P02") || code == QLatin1String("57P03");
  }

 private:
  std::string where_;
  std::string holder_;
};

}  // namespace

bool IsPostgresUri(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

bool ParsePostgresUri(const std::string& uri, PostgresTarget& target, std::string& why) {
  target = PostgresTarget{};
  if (!IsPostgresUri(uri)) {
    why = "a PostgreSQL ledger is named postgresql://[user@]host[:port]/dbname";
    return false;
  }
  // A socket folder as the host is percent-encoded (%2Frun%2Fpg), which
  // QUrl takes for no host name: it stands aside while QUrl reads the rest.
  std::string text = uri;
  std::string socketHost;
  const size_t authority = text.find("://") + 3;
  const size_t authorityEnd = std::min(text.find_first_of("/?#", authority), text.size());
  const size_t at = text.rfind('@', authorityEnd - 1);
  const size_t hostStart = at != std::string::npos && at >= authority ? at + 1 : authority;
  if (text.compare(hostStart, 3, "%2F") == 0 || text.compare(hostStart, 3, "%2f") == 0) {
    const size_t colon = text.find(':', hostStart);
    const size_t hostEnd = colon < authorityEnd ? colon : authorityEnd;
    socketHost = QUrl::fromPercentEncoding(
                     QByteArray::fromStdString(text.substr(hostStart, hostEnd - hostStart)))
                     .toStdString();
    text.replace(hostStart, hostEnd - hostStart, "localhost");
  }
  // The URI itself is never repeated: it might hold a password.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) {
    // QUrl's words quote the URI: say only that it is not valid.
    why =
        "the ledger's URI is not valid: write it as "
        "postgresql://[user@]host[:port]/dbname[?param=value&...]";
    return false;
  }
  if (url.userInfo(QUrl::FullyEncoded).contains(QLatin1Char(':'))) {
    why = std::string("the ledger's URI holds a password: ") + kPasswordRefused;
    return false;
  }
  if (url.hasFragment()) {
    why = "the ledger's URI has a fragment (#...); write postgresql://[user@]host[:port]/dbname";
    return false;
  }
  target.user = url.userName(QUrl::FullyDecoded).toStdString();
  target.host = socketHost.empty() ? url.host(QUrl::FullyDecoded).toStdString() : socketHost;
  target.port = url.port(-1);
  QString path = url.path(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  target.dbname = path.toStdString();
  std::set<std::string> given;
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String("password")) {
      why = std::string("the ledger's URI holds a password: ") + kPasswordRefused;
      return false;
    }
    if (!IsKeyword(key)) {
      why = "the ledger's URI has a parameter that is not a libpq keyword: " + key.toStdString();
      return false;
    }
    if (!given.insert(key.toStdString()).second) {
      why = "the ledger's URI gives " + key.toStdString() + " twice";
      return false;
    }
    // Qt's driver joins the options with ';'.
    if (value.contains(QLatin1Char(';'))) {
      why = "the ledger's URI parameter " + key.toStdString() +
            " holds a ';', which cannot be passed on";
      return false;
    }
    if (key == QLatin1String("host")) {
      target.host = value.toStdString();
    } else if (key == QLatin1String("port")) {
      bool number = false;
      target.port = value.toInt(&number);
      if (!number || target.port < 1 || target.port > 65535) {
        why = "the ledger's URI gives a port that is not a port number";
        return false;
      }
    } else if (key == QLatin1String("user")) {
      target.user = value.toStdString();
    } else if (key == QLatin1String("dbname")) {
      target.dbname = value.toStdString();
    } else {
      target.options.push_back(key.toStdString() + "=" + Quoted(value));
    }
  }
  if (target.dbname.empty()) {
    why = "the ledger's URI names no database: write postgresql://[user@]host[:port]/dbname";
    return false;
  }
  if (!given.contains("connect_timeout"))
    target.options.push_back(std::string("connect_timeout=") + kConnectTimeoutSeconds);
  if (!given.contains("application_name")) target.options.push_back("application_name=qx740ctl");
  // A socket folder percent-encoded, an IPv6 address in brackets, as a URI
  // writes them.
  const std::string host =
      target.host.empty() ? "localhost"
      : target.host.starts_with('/')
          ? QUrl::toPercentEncoding(QString::fromStdString(target.host)).toStdString()
      : target.host.find(':') != std::string::npos ? "[" + target.host + "]"
                                                   : target.host;
  target.where = "the ledger at postgresql://" + host +
                 (target.port > 0 ? ":" + std::to_string(target.port) : std::string()) + "/" +
                 QUrl::toPercentEncoding(QString::fromStdString(target.dbname)).toStdString();
  return true;
}

std::unique_ptr<Ledger> OpenPostgres(const std::string& uri, std::string& why, bool* unreachable) {
  PostgresTarget target;
  if (!ParsePostgresUri(uri, target, why)) return nullptr;
  if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
    why = "cannot open " + target.where +
          ": Qt's PostgreSQL driver is missing (install libqt6sql6-psql)";
    return nullptr;
  }
  auto owned = std::make_unique<PostgresDialect>(target.where);
  PostgresDialect* dialect = owned.get();
  auto ledger = std::make_unique<SqlLedger>(std::move(owned));
  QSqlDatabase db =
      QSqlDatabase::addDatabase("QPSQL", QString::fromStdString(ledger->ConnectionName()));
  if (!target.host.empty()) db.setHostName(QString::fromStdString(target.host));
  if (target.port > 0) db.setPort(target.port);
  if (!target.user.empty()) db.setUserName(QString::fromStdString(target.user));
  db.setDatabaseName(QString::fromStdString(target.dbname));
  std::string options;
  for (const std::string& option : target.options)
    options += (options.empty() ? "" : ";") + option;
  db.setConnectOptions(QString::fromStdString(options));
  if (!db.open()) {
    const QSqlError error = db.lastError();
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    // libpq gives no SQLSTATE here: a server that answered and refused
    // (a wrong password, no such database) says FATAL, unless it is only
    // starting up or shutting down.
    const bool lost = !text.contains(QLatin1String("FATAL:")) ||
                      text.contains(QLatin1String("starting up")) ||
                      text.contains(QLatin1String("shutting down"));
    if (unreachable) *unreachable = lost;
    const std::string detail = text.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
    why = lost ? (detail.empty() ? "" : detail + "; ") + target.where + " is unreachable"
               : "cannot open " + target.where + ": " + detail;
    return nullptr;
  }
  QSqlQuery self(db);
  if (!self.exec("SELECT pg_backend_pid(), extract(epoch FROM backend_start)::text FROM "
                 "pg_stat_activity WHERE pid = pg_backend_pid()") ||
      !self.next()) {
    why = "cannot open " + target.where + ": this connection is not in pg_stat_activity";
    return nullptr;
  }
  dialect->SetHolder("pg/" + self.value(0).toString().toStdString() + "/" +
                     self.value(1).toString().toStdString());
  if (!ledger->Prepare(why)) {
    if (unreachable) *unreachable = ledger->Lost();
    return nullptr;
  }
  return ledger;
}

}  // namespace qx740::provision
