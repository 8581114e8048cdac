// The ledger in an SQLite file: one station's processes share it through
// SQLite's own locking (a claim is one IMMEDIATE transaction, so two
// processes never take the same row). A claim names its holder by host,
// process id and the process's start time, so that a later run can tell a
// holder that died from one that still works, even when the id was reused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "provision/ledger_sql.h"

namespace qx740::provision {
namespace {

// How long a writer waits for another process's transaction: far longer
// than any of ours takes, short enough that a stuck file is reported.
constexpr int kBusyWaitMs = 30000;
constexpr int kJournalRetryMs = 20;

// The process's start time in clock ticks since boot (field 22 of
// /proc/PID/stat); empty when the process does not exist.
std::string StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return {};
  // The command name, in parentheses, may hold blanks: count after it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return {};
  // A zombie is dead, though its parent has not collected it yet.
  if (text[close + 2] == 'Z' || text[close + 2] == 'X') return {};
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return {};
}

class SqliteDialect : public LedgerDialect {
 public:
  explicit SqliteDialect(std::string path)
      : path_(std::move(path)),
        holder_(HostName() + "/" + std::to_string(getpid()) + "/" + StartTime(getpid())) {}

  std::string Where() const override { return "the ledger " + path_; }
  const char* BeginWrite() const override { return "BEGIN IMMEDIATE"; }
  // A file of its own: a database that holds other tables is not ours to
  // add to.
  const char* CountForeignTables() const override {
    return "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN "
           "('ledger_meta', 'ledger_rows', 'ledger_attempts')";
  }
  // Only "spent" waits for the disk: a claim or a record lost with the
  // machine's power leaves a row free or failed, never free and sent.
  const char* BeforeDurableWrite() const override { return "PRAGMA synchronous = FULL"; }
  const char* AfterDurableWrite() const override { return "PRAGMA synchronous = NORMAL"; }
  std::string Holder() const override { return holder_; }

  bool HolderAlive(QSqlDatabase&, const std::string& holder) const override {
    const size_t first = holder.find('/');
    const size_t second = holder.find('/', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    // Another machine's processes cannot be seen from here.
    if (holder.substr(0, first) != HostName()) return true;
    const std::string pid = holder.substr(first + 1, second - first - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string started = StartTime(static_cast<pid_t>(std::stol(pid)));
    return !started.empty() && started == holder.substr(second + 1);
  }

 private:
  std::string path_;
  std::string holder_;
};

// The file must be the user's own regular file, reached without a link.
bool CheckLedgerFile(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    why = errno == ELOOP ? "the ledger " + path + " is a symbolic link; give the file itself"
                         : "cannot open the ledger " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  close(fd);
  if (!statted || !S_ISREG(info.st_mode)) {
    why = "the ledger " + path + " is not a regular file";
    return false;
  }
  if (info.st_uid != geteuid()) {
    why = "the ledger " + path + " belongs to uid " + std::to_string(info.st_uid) +
          ", not to you (uid " + std::to_string(geteuid()) + "); it must be your own file";
    return false;
  }
  return true;
}

std::unique_ptr<Ledger> OpenSqlite(const std::string& path, std::string& why) {
  if (!QSqlDatabase::isDriverAvailable("QSQLITE")) {
    why = "cannot open the ledger " + path +
          ": Qt's SQLite driver is missing (install libqt6sql6-sqlite)";
    return nullptr;
  }
  if (!CheckLedgerFile(path, why)) return nullptr;
  auto ledger = std::make_unique<SqlLedger>(std::make_unique<SqliteDialect>(path));
  QSqlDatabase db =
      QSqlDatabase::addDatabase("QSQLITE", QString::fromStdString(ledger->ConnectionName()));
  db.setDatabaseName(QString::fromStdString(path));
  db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=" + QString::number(kBusyWaitMs));
  if (!db.open()) {
    why = "cannot open the ledger " + path + ": " + db.lastError().text().toStdString();
    return nullptr;
  }
  // WAL: readers (ledger show) never wait for a claim. NORMAL: a commit
  // survives the process, however it ends; the spent mark is also written
  // through to the disk before its values go (BeforeDurableWrite).
  QSqlQuery pragma(db);
  // Changing the journal needs the file to itself, and SQLite does not wait
  // for that: processes opening a new ledger at once try again.
  bool walSet = false;
  for (int attempt = 0; attempt < kBusyWaitMs / kJournalRetryMs && !walSet; ++attempt) {
    walSet = pragma.exec("PRAGMA journal_mode = WAL");
    // Only a busy or locked file is worth waiting for (SQLITE_BUSY, SQLITE_LOCKED).
    const QString code = pragma.lastError().nativeErrorCode();
    if (walSet || (code != "5" && code != "6")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kJournalRetryMs));
  }
  if (!walSet || !pragma.exec("PRAGMA synchronous = NORMAL")) {
    why = "cannot open the ledger " + path + ": " + pragma.lastError().text().toStdString();
    return nullptr;
  }
  if (!ledger->Prepare(why)) return nullptr;
  return ledger;
}

}  // namespace

bool IsDatabaseUri(const std::string& where) {
  return IsPostgresUri(where);
}

std::unique_ptr<Ledger> Ledger::Open(const std::string& where, std::string& why,
                                     bool* unreachable) {
  if (unreachable) *unreachable = false;
  if (IsPostgresUri(where)) return OpenPostgres(where, why, unreachable);
  return OpenSqlite(where, why);
}

}  // namespace qx740::provision
