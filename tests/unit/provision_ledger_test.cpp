// provision::Ledger on SQLite files of the test's own: what Open refuses, a
// row's life (claim, spend, end), claims of a process that died, and
// processes claiming at once. Other processes are this test program run
// again as a child (LedgerChild below), killed with real signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "provision/ledger.h"

// The tests share one pattern: a TempDir holds the file, MustOpen opens the ledger, Rows fills it,
// and an attempt is then begun, given a row by Claim, perhaps spent, and ended with a Record. Key,
// Rows and Keys number rows the same way, so a test can say beforehand which row a claim must
// return. For the process tests, Child starts this executable again with a mode and a path in its
// environment, and Serve answers with text lines through a pipe. Those lines are also the
// synchronisation: once one arrives, the ledger calls before it have returned in the child.
extern char** environ;

namespace qx740::provision {
namespace {

// Both the switch and the message for a child: Serve skips itself while the variable is unset, so
// an ordinary run of the whole program does not enter its endless loop.
constexpr const char* kChildEnv = "QX740_LEDGER_TEST_CHILD";

// A folder of the test's own under the system's temporary folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer of the test's own.
    // path_ is set only on success.
    std::string pattern = (std::filesystem::temp_directory_path() / "qx740-ledger-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The tests declare the TempDir before the ledgers and children that use it, so it is destroyed
  // after them. The error_code overload keeps a failed removal from throwing out of the
  // destructor, and an empty path_ means there is no folder to remove.
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Padding to four digits makes text order agree with number order up to 9999: Key(2) is "QX-0002"
// and sorts before Key(10), "QX-0010".
std::string Key(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "QX-%04d", n);
  return text;
}

std::vector<RowUse> Rows(int count, const std::string& ip = "10.0.0.") {
  std::vector<RowUse> rows;
  for (int n = 1; n <= count; ++n) {
    rows.push_back(RowUse{Key(n), "rows.csv", n + 1,
                          RowFields{{"device_sn", Key(n)}, {"wired_ip", ip + std::to_string(n)}},
                          false});
  }
  return rows;
}

// The same keys in the same order as Rows(count), for passing to Claim as the rows it may choose
// from.
std::vector<std::string> Keys(int count) {
  std::vector<std::string> keys;
  for (int n = 1; n <= count; ++n)
    keys.push_back(Key(n));
  return keys;
}

BoxIdentity Box(const std::string& serial) {
  return BoxIdentity{"virtual:/run/boxes/" + serial, serial, std::string("QX740 V2"), std::nullopt};
}

// A function that returns a value cannot use ASSERT, so a failed open is only recorded here and
// null is returned. A caller that goes on to use the ledger has to stop on null itself.
std::unique_ptr<Ledger> MustOpen(const std::string& path) {
  std::string why;
  auto ledger = Ledger::Open(path, why);
  EXPECT_NE(ledger, nullptr) << why;
  return ledger;
}

// An error or an absent row becomes text that matches none of the expected state names, so a
// comparison fails and shows the reason instead of needing a separate check.
std::string StateName(Ledger& ledger, const std::string& key) {
  std::string why;
  const auto state = ledger.StateOf(key, why);
  if (!why.empty()) return "error: " + why;
  return state ? RowStateName(*state) : "(none)";
}

// The record a box attempt ends with.
enum class End { kOk, kFailed, kInterrupted };
// The three ends differ in one thing each: kOk has a single good step, kFailed adds a refused one,
// and kInterrupted keeps only the good step but sets the flag. An interrupted record therefore has
// no failed step to give it away.
BoxRecord Record(int64_t attempt, End end) {
  BoxRecord record;
  record.number = attempt;
  record.box = Box("SIM0001");
  record.steps.push_back({"version", {}, kStepOk, 0, {}});
  if (end == End::kFailed) record.steps.push_back({"wired", {}, kStepRefused, 7, "refused"});
  record.interrupted = end == End::kInterrupted;
  return record;
}

// ---------------------------------------------------------------------------
// Open

TEST(LedgerOpen, CreatesAnOwnFileOfMode0600AndOpensItAgain) {
  TempDir dir;
  const std::string path = dir.File("new.db");
  {
    // The inner scope closes the first ledger before the file is examined, so the two rows counted
    // at the end come from the file and not from an object still open.
    auto ledger = MustOpen(path);
    ASSERT_NE(ledger, nullptr);
    std::string why;
    ASSERT_TRUE(ledger->ImportRows(Rows(2), why)) << why;
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = MustOpen(path);
  ASSERT_NE(again, nullptr);
  std::string why;
  EXPECT_EQ(again->Rows(why).size(), 2u) << why;
}

TEST(LedgerOpen, RefusesWhatIsNotTheUsersOwnLedger) {
  struct Case {
    const char* name;
    // Makes what path names; false: the case cannot be set up here.
    std::function<bool(const TempDir&, const std::string& path)> make;
    std::string expected;    // in why
    bool sameBytes = false;  // the file is left byte for byte as it was
  };
  // Reads the table names through a read-only connection, so that looking does not change the file
  // being compared. The connection and query live in an inner scope because Qt wants no object
  // using a connection when removeDatabase is called. A file that cannot be opened or queried
  // gives an empty set.
  const auto tablesOf = [](const std::string& path) {
    std::set<std::string> tables;
    const QString name = "tables-" + QString::fromStdString(path);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
      db.setDatabaseName(QString::fromStdString(path));
      db.setConnectOptions("QSQLITE_OPEN_READONLY");
      QSqlQuery query(db);
      if (db.open() && query.exec("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        while (query.next())
          tables.insert(query.value(0).toString().toStdString());
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return tables;
  };
  // Builds a genuine ledger, closes it, and then changes only the stored schema value, so the
  // version is the one thing Open can object to. Requiring exactly one changed row makes sure that
  // the edit took place; otherwise the case is reported as left out.
  const auto ledgerWithSchema = [](const std::string& path, const char* version) {
    {
      auto ledger = MustOpen(path);
      if (!ledger) return false;
    }
    const QString name = "edit-" + QString::fromStdString(path);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
      db.setDatabaseName(QString::fromStdString(path));
      if (!db.open()) return false;
      QSqlQuery query(db);
      query.prepare("UPDATE ledger_meta SET value = ? WHERE name = 'schema'");
      query.addBindValue(QString(version));
      const bool done = query.exec() && query.numRowsAffected() == 1;
      db.close();
      if (!done) return false;
    }
    QSqlDatabase::removeDatabase(name);
    return true;
  };
  const std::vector<Case> cases = {
      {"a symbolic link to a ledger",
       [](const TempDir& dir, const std::string& path) {
         { MustOpen(dir.File("real.db")); }
         // The target is a valid ledger, so a refusal can come only from the link itself.
         return symlink(dir.File("real.db").c_str(), path.c_str()) == 0;
       },
       "symbolic link"},
      {"a dangling symbolic link",
       [](const TempDir& dir, const std::string& path) {
         // The target does not exist, so an open that followed the link could create it; the loop
         // below checks that nowhere.db has not appeared.
         return symlink(dir.File("nowhere.db").c_str(), path.c_str()) == 0;
       },
       "symbolic link"},
      {"a directory",
       [](const TempDir&, const std::string& path) { return mkdir(path.c_str(), 0700) == 0; },
       "ledger.db"},
      {"another user's file",
       [](const TempDir&, const std::string& path) {
         { std::ofstream(path) << ""; }
         // Only possible for root; elsewhere the case is left out.
         return chown(path.c_str(), 4242, 4242) == 0;
       },
       "belongs to uid 4242"},
      {"a ledger of a later schema version",
       [&](const TempDir&, const std::string& path) { return ledgerWithSchema(path, "2"); },
       "schema version 2"},
      {"a ledger of an earlier schema version",
       [&](const TempDir&, const std::string& path) { return ledgerWithSchema(path, "0"); },
       "schema version 0"},
      {"another program's database",
       [](const TempDir&, const std::string& path) {
         const QString name = "foreign-" + QString::fromStdString(path);
         bool made = false;
         {
           QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
           db.setDatabaseName(QString::fromStdString(path));
           QSqlQuery query(db);
           // A well-formed SQLite file with a table and a key that looks like a ledger's, so being
           // readable as a database is not enough to be accepted.
           made = db.open() && query.exec("CREATE TABLE customers (name TEXT, sn TEXT)") &&
                  query.exec("INSERT INTO customers VALUES ('Acme', 'QX-0001')");
           db.close();
         }
         QSqlDatabase::removeDatabase(name);
         // With mode 0600, as a ledger has, the permissions cannot be the reason for the refusal.
         chmod(path.c_str(), 0600);
         return made;
       },
       "ledger.db"},
      {"a file that is no database",
       [](const TempDir&, const std::string& path) {
         std::ofstream(path) << "device_sn,state\nQX-0001,spent\n";
         chmod(path.c_str(), 0600);
         return true;
       },
       "ledger.db", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("ledger.db");
    if (!c.make(dir, path)) {
      std::cout << "left out (cannot be set up here): " << c.name << '\n';
      continue;
    }
    struct stat before {};
    // lstat describes a link itself; stat would describe its target, and would fail on the
    // dangling one.
    lstat(path.c_str(), &before);
    // The temporary ifstream lives until the end of the whole declaration, so its buffer is still
    // valid while the string is being filled from it. The bytes are compared only in the case that
    // sets sameBytes.
    const std::string bytesBefore =
        std::filesystem::is_regular_file(path)
            ? std::string(std::istreambuf_iterator<char>(std::ifstream(path).rdbuf()), {})
            : std::string();
    // Tables are compared only for regular files that are databases or empty. Links and
    // directories are left out by the lstat mode, and the text file is compared by its bytes
    // instead.
    const std::set<std::string> tablesBefore =
        S_ISREG(before.st_mode) && !c.sameBytes ? tablesOf(path) : std::set<std::string>();
    std::string why;
    EXPECT_EQ(Ledger::Open(path, why), nullptr);
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    // Refused, and left as it was: not followed, not written.
    struct stat after {};
    lstat(path.c_str(), &after);
    // st_mode holds the file type as well as the permissions, so this also notices a link or
    // directory that was replaced by a file.
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISLNK(before.st_mode)) {
      EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.db")));
    }
    if (c.sameBytes) {
      const std::string bytesAfter(std::istreambuf_iterator<char>(std::ifstream(path).rdbuf()), {});
      EXPECT_TRUE(bytesAfter == bytesBefore) << "the file was written";
    } else if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(tablesOf(path), tablesBefore) << "tables were added or removed";
    }
  }
}

// ---------------------------------------------------------------------------
// A row's life

TEST(LedgerRow, EachStepOfARowsLifeLeavesTheStateItShould) {
  enum class Op { kClaim, kClaimRetry, kSpend, kEndOk, kEndFailed, kEndInterrupted };
  struct Step {
    // One call and what must be true after it. The state is checked even when the call is expected
    // to fail, because a refused call must leave the row as it was.
    Op op;
    bool succeeds;  // what the call returns (a claim: whether it got the row)
    const char* stateAfter;
  };
  struct Case {
    const char* name;
    const char* startState;  // "free", or "failed" (made by a box before)
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"claimed, then the box failed before its values",
       "free",
       {{Op::kClaim, true, "claimed"}, {Op::kEndFailed, true, "free"}}},
      {"claimed, the box done without any value step",
       "free",
       {{Op::kClaim, true, "claimed"}, {Op::kEndOk, true, "free"}}},
      {"claimed, spent, the box done",
       "free",
       {{Op::kClaim, true, "claimed"}, {Op::kSpend, true, "spent"}, {Op::kEndOk, true, "spent"}}},
      {"claimed, spent, the box failed",
       "free",
       {{Op::kClaim, true, "claimed"},
        {Op::kSpend, true, "spent"},
        {Op::kEndFailed, true, "failed"}}},
      {"claimed, spent, the box interrupted",
       "free",
       {{Op::kClaim, true, "claimed"},
        {Op::kSpend, true, "spent"},
        {Op::kEndInterrupted, true, "failed"}}},
      {"spent once only",
       "free",
       {{Op::kClaim, true, "claimed"}, {Op::kSpend, true, "spent"}, {Op::kSpend, false, "spent"}}},
      {"not spent once the attempt ended",
       "free",
       {{Op::kClaim, true, "claimed"},
        {Op::kEndFailed, true, "free"},
        {Op::kSpend, false, "free"}}},
      {"a spent row is not claimed again, not even by a retry",
       "free",
       {{Op::kClaim, true, "claimed"},
        {Op::kSpend, true, "spent"},
        {Op::kEndOk, true, "spent"},
        {Op::kClaim, false, "spent"},
        {Op::kClaimRetry, false, "spent"}}},
      {"a failed row is offered only to a retry",
       "failed",
       {{Op::kClaim, false, "failed"}, {Op::kClaimRetry, true, "claimed"}}},
      {"a retried row whose box failed before its values stays failed",
       "failed",
       {{Op::kClaimRetry, true, "claimed"}, {Op::kEndFailed, true, "failed"}}},
      {"a retried row spent and done",
       "failed",
       {{Op::kClaimRetry, true, "claimed"},
        {Op::kSpend, true, "spent"},
        {Op::kEndOk, true, "spent"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto ledger = MustOpen(dir.File("ledger.db"));
    ASSERT_NE(ledger, nullptr);
    std::string why;
    ASSERT_TRUE(ledger->ImportRows(Rows(1), why)) << why;
    const std::vector<std::string> keys = {Key(1)};
    // A failed row needs a whole earlier attempt that spends its values and then fails; ending it
    // before Spend would only have put the row back to free. That attempt belongs to another box,
    // SIM0009.
    if (std::string(c.startState) == "failed") {
      const int64_t earlier = ledger->BeginAttempt(Box("SIM0009"), "run-0", why);
      ASSERT_TRUE(ledger->Claim(keys, earlier, false, why)) << why;
      ASSERT_TRUE(ledger->Spend(Key(1), earlier, why)) << why;
      ASSERT_TRUE(ledger->EndAttempt(earlier, Record(earlier, End::kFailed), why)) << why;
    }
    ASSERT_EQ(StateName(*ledger, Key(1)), c.startState);
    // Kept from one step to the next: Spend and the ends act on the attempt of the latest claim
    // step, even if it has already ended. This is how "not spent once the attempt ended" reaches a
    // finished attempt.
    int64_t attempt = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      // Cleared for each step, because an empty why is itself checked after a claim that finds no
      // row and must not hold an earlier message.
      why.clear();
      bool result = false;
      switch (step.op) {
        case Op::kClaim:
        case Op::kClaimRetry: {
          attempt = ledger->BeginAttempt(Box("SIM0001"), "run-1", why);
          ASSERT_GT(attempt, 0) << why;
          // Claim has three outcomes: a key, no key with an empty why when no row can be offered,
          // and no key with a reason when something went wrong. Only the first two are accepted
          // here.
          const auto got = ledger->Claim(keys, attempt, step.op == Op::kClaimRetry, why);
          result = got.has_value();
          if (got) {
            EXPECT_EQ(*got, Key(1));
          } else {
            EXPECT_EQ(why, "") << "no row left is not a failure";
          }
          break;
        }
        case Op::kSpend:
          result = ledger->Spend(Key(1), attempt, why);
          if (!result) {
            EXPECT_NE(why, "");
          }
          break;
        case Op::kEndOk:
          result = ledger->EndAttempt(attempt, Record(attempt, End::kOk), why);
          break;
        case Op::kEndFailed:
          result = ledger->EndAttempt(attempt, Record(attempt, End::kFailed), why);
          break;
        case Op::kEndInterrupted:
          result = ledger->EndAttempt(attempt, Record(attempt, End::kInterrupted), why);
          break;
      }
      EXPECT_EQ(result, step.succeeds) << why;
      // An end without Spend returns the row to the state it had before the claim: free goes to
      // claimed and back to free, failed goes to claimed and back to failed. After Spend the end
      // decides, with kOk leaving it spent and the other two making it failed.
      EXPECT_EQ(StateName(*ledger, Key(1)), step.stateAfter);
    }
  }
}

TEST(LedgerRow, RowsAreOfferedInCsvOrderAndARetryOffersTheFailedOnesFirst) {
  TempDir dir;
  auto ledger = MustOpen(dir.File("ledger.db"));
  ASSERT_NE(ledger, nullptr);
  std::string why;
  ASSERT_TRUE(ledger->ImportRows(Rows(4), why)) << why;
  // Runs one whole attempt over the same four keys and returns the row it got, or an empty string,
  // which equals no key. The spend flag decides whether the row is used up or can come back.
  const auto claimAndEnd = [&](bool retry, bool spend, End end) {
    const int64_t attempt = ledger->BeginAttempt(Box("SIM0001"), "run", why);
    const auto key = ledger->Claim(Keys(4), attempt, retry, why);
    EXPECT_TRUE(key.has_value()) << why;
    if (!key) return std::string();
    if (spend) {
      EXPECT_TRUE(ledger->Spend(*key, attempt, why)) << why;
    }
    EXPECT_TRUE(ledger->EndAttempt(attempt, Record(attempt, end), why)) << why;
    return *key;
  };
  // Row 1 is spent by the first call, row 2 fails in the second, and row 3 is returned in the
  // third and spent in the fourth. The retries then take row 2 before the still free row 4, so all
  // four rows are spent and the next claim finds none, even as a retry.
  EXPECT_EQ(claimAndEnd(false, true, End::kOk), Key(1));
  EXPECT_EQ(claimAndEnd(false, true, End::kFailed), Key(2));
  EXPECT_EQ(claimAndEnd(false, false, End::kFailed), Key(3));  // given back
  EXPECT_EQ(claimAndEnd(false, true, End::kOk), Key(3));
  EXPECT_EQ(claimAndEnd(true, true, End::kOk), Key(2));  // the failed row first
  EXPECT_EQ(claimAndEnd(true, true, End::kOk), Key(4));
  const int64_t attempt = ledger->BeginAttempt(Box("SIM0001"), "run", why);
  EXPECT_EQ(ledger->Claim(Keys(4), attempt, true, why), std::nullopt);
  EXPECT_EQ(why, "");
  // Only the keys asked for are offered.
  ASSERT_TRUE(ledger->ImportRows(Rows(6), why)) << why;
  // The second import adds rows 5 and 6. Row 5 is free and comes earlier, but it is not among the
  // keys asked for, so the claim must give row 6. The attempt is the one whose claim just came
  // back empty.
  EXPECT_EQ(ledger->Claim({Key(6)}, attempt, false, why), Key(6)) << why;
}

TEST(LedgerRow, ARowGivenOutKeepsItsValuesWhenTheCsvChanges) {
  TempDir dir;
  auto ledger = MustOpen(dir.File("ledger.db"));
  ASSERT_NE(ledger, nullptr);
  std::string why;
  ASSERT_TRUE(ledger->ImportRows(Rows(3, "10.0.0."), why)) << why;
  const int64_t attempt = ledger->BeginAttempt(Box("SIM0001"), "run", why);
  ASSERT_EQ(ledger->Claim(Keys(3), attempt, false, why), Key(1)) << why;
  ASSERT_TRUE(ledger->Spend(Key(1), attempt, why)) << why;
  ASSERT_TRUE(ledger->EndAttempt(attempt, Record(attempt, End::kOk), why)) << why;
  // The same keys with other addresses, in another order, and a new row.
  std::vector<RowUse> edited = Rows(4, "10.9.9.");
  std::swap(edited[0], edited[2]);
  ASSERT_TRUE(ledger->ImportRows(edited, why)) << why;
  std::map<std::string, LedgerRow> rows;
  for (auto& row : ledger->Rows(why))
    rows[row.key] = row;
  // Checked before the lookups because operator[] on a map would insert an empty row for a missing
  // key.
  ASSERT_EQ(rows.size(), 4u) << why;
  EXPECT_EQ(rows[Key(1)].state, RowState::kSpent);
  EXPECT_EQ(rows[Key(1)].fields.at(1).second, "10.0.0.1");
  EXPECT_EQ(rows[Key(1)].serial, "SIM0001");
  EXPECT_EQ(rows[Key(2)].state, RowState::kFree);
  EXPECT_EQ(rows[Key(2)].fields.at(1).second, "10.9.9.2");
  EXPECT_EQ(rows[Key(4)].state, RowState::kFree);
}

// ---------------------------------------------------------------------------
// Other processes: this program again, running only LedgerChild.Serve.

// The child's side. QX740_LEDGER_TEST_CHILD = "MODE LEDGER": "claim" and
// "spend" take one row, say "ready KEY" and wait to be killed; "drain"
// claims and spends rows until none is left, saying "got KEY" for each;
// "import-drain" first opens (maybe creates) the ledger and imports the
// rows itself, as every run does with its CSV; "import" only that.
TEST(LedgerChild, Serve) {
  const char* what = getenv(kChildEnv);
  if (what == nullptr) GTEST_SKIP() << "only run as a child of the other tests";
  const std::string text = what;
  // Split at the first space only, so "drain /tmp/a b/ledger.db" gives the mode "drain" and a path
  // that may itself contain spaces.
  const std::string mode = text.substr(0, text.find(' '));
  const std::string path = text.substr(text.find(' ') + 1);
  std::string why;
  auto ledger = Ledger::Open(path, why);
  if (!ledger) {
    // std::endl matters here and below: _exit does not flush stream buffers, so an unflushed line
    // would be lost to the parent. _exit also keeps gtest from printing its own ending.
    std::cout << "error " << why << std::endl;
    _exit(3);
  }
  // The 240 rows must agree with kRows and with the count checked in the opening test, both
  // further down.
  if ((mode == "import-drain" || mode == "import") && !ledger->ImportRows(Rows(240), why)) {
    std::cout << "error " << why << std::endl;
    _exit(7);
  }
  if (mode == "import") {
    std::cout << "none" << std::endl;
    _exit(0);
  }
  std::vector<std::string> keys;
  for (const auto& row : ledger->Rows(why))
    keys.push_back(row.key);
  // Every pass is a new attempt for a new box, SIM1, SIM2 and so on. The loop is left only through
  // _exit, or by a signal in the waiting modes.
  for (int box = 1;; ++box) {
    const int64_t attempt = ledger->BeginAttempt(Box("SIM" + std::to_string(box)), "child", why);
    const auto key = ledger->Claim(keys, attempt, false, why);
    if (!key) {
      std::cout << (why.empty() ? "none" : "error " + why) << std::endl;
      _exit(why.empty() ? 0 : 4);
    }
    if (mode != "claim" && !ledger->Spend(*key, attempt, why)) {
      std::cout << "error " << why << std::endl;
      _exit(5);
    }
    // The attempt is deliberately left open, so the ledger holds a claim whose owner is alive
    // until the parent kills it. pause returns after a handled signal, hence the loop around it.
    if (mode == "claim" || mode == "spend") {
      std::cout << "ready " << *key << std::endl;
      for (;;)
        pause();
    }
    std::cout << "got " << *key << std::endl;
    // A failure here prints no line, so the parent sees the pipe end and gets an empty string
    // where it expects "none".
    if (!ledger->EndAttempt(attempt, Record(attempt, End::kOk), why)) _exit(6);
  }
}

class Child {
 public:
  Child(const std::string& mode, const std::string& ledger) {
    int out[2];
    // O_CLOEXEC keeps the original pipe ends out of started programs. The copy that adddup2 puts
    // on standard output does not carry the flag, so it is the one end the child keeps.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const std::string env = std::string(kChildEnv) + "=" + mode + " " + ledger;
    std::vector<std::string> envText = {env};
    for (char** e = environ; *e != nullptr; ++e)
      envText.emplace_back(*e);
    // envp points into the strings of envText, so that vector must be complete first: growing it
    // could move the strings and leave the pointers dangling. The list has to end with a null
    // pointer.
    std::vector<char*> envp;
    for (auto& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LedgerChild.Serve";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // posix_spawn returns an error number and does not promise what it leaves in pid_ on failure,
    // so -1 is set explicitly.
    if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, reading would not report end of file after the
    // child's death, and Line would wait out its full minute.
    close(out[1]);
    out_ = out[0];
  }
  // A failed ASSERT leaves a test early, so a child still waiting in pause has to be killed here.
  // Reap sets pid_ to -1, so one already collected is not signalled again.
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
    if (out_ >= 0) close(out_);
  }

  // It is -1 when the start failed and after Reap. Check that it is positive before passing it to
  // kill, where -1 addresses every process the caller may signal.
  pid_t Pid() const { return pid_; }
  // The next line it says; empty once it ended or after a generous bound.
  std::string Line() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      // One read may bring several lines or part of one, so pending_ keeps the remainder for the
      // next pass or call. Complete lines are used up before the time limit is looked at.
      const size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        // gtest's own lines are not the child's.
        if (line.rfind("ready ", 0) == 0 || line.rfind("got ", 0) == 0 || line == "none" ||
            line.rfind("error ", 0) == 0) {
          return line;
        }
        continue;
      }
      if (std::chrono::steady_clock::now() > end) return {};
      pollfd p{out_, POLLIN, 0};
      // The short wait of 100 ms lets the time limit be checked regularly. A closed pipe also
      // wakes poll, and the read then returns 0 and ends the search.
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
  // Collects it once it ended; one that is still running after a generous
  // bound is killed first.
  void Reap() {
    if (pid_ <= 0) return;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, 0 means still running. Both the collected pid and an error end the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once collected, the number may be given to another process, so it must not be used again.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

TEST(LedgerDeadClaims, AClaimOfAKilledProcessIsReleasedAndOneOfALiveProcessIsNot) {
  struct Case {
    const char* name;
    const char* mode;  // what the child did before it was killed
    bool reaped;       // the dead child was collected (else it is a zombie for now)
    const char* released;
  };
  const std::vector<Case> cases = {
      {"claimed, killed and collected", "claim", true, "free"},
      {"spent, killed and collected", "spend", true, "failed"},
      {"claimed, killed, not yet collected", "claim", false, "free"},
      {"spent, killed, not yet collected", "spend", false, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("ledger.db");
    auto ledger = MustOpen(path);
    ASSERT_NE(ledger, nullptr);
    std::string why;
    ASSERT_TRUE(ledger->ImportRows(Rows(3), why)) << why;

    Child child(c.mode, path);
    ASSERT_GT(child.Pid(), 0);
    // Waiting for this line ensures that the child's claim, and in "spend" mode its spend, has
    // been made before the parent looks at the ledger.
    ASSERT_EQ(child.Line(), "ready " + Key(1));
    const std::string held = std::string(c.mode) == "claim" ? "claimed" : "spent";
    // Alive: its claim stays.
    EXPECT_EQ(ledger->ReleaseDeadClaims(why), 0) << why;
    EXPECT_EQ(StateName(*ledger, Key(1)), held);

    ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
    if (c.reaped) {
      child.Reap();
    } else {
      // Dead, but not yet collected by its parent.
      const std::string stat = "/proc/" + std::to_string(child.Pid()) + "/stat";
      // The state letter comes two characters after the last ')', searched from the end because
      // the program name may contain one too. In "123 (name) Z 1" the bracket is at 9 and 'Z' at
      // 11. The wait is needed because kill returns before the process has necessarily ended. A
      // process in state Z still has its pid, so the pid's mere existence does not show that the
      // owner is alive.
      for (int i = 0; i < 5000; ++i) {
        std::ifstream in(stat);
        std::string text;
        std::getline(in, text);
        const size_t close = text.rfind(')');
        if (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    EXPECT_EQ(ledger->ReleaseDeadClaims(why), 1) << why;
    EXPECT_EQ(StateName(*ledger, Key(1)), c.released);
    EXPECT_EQ(StateName(*ledger, Key(2)), "free");
    // Released once: a second pass finds nothing.
    EXPECT_EQ(ledger->ReleaseDeadClaims(why), 0) << why;
    // The attempt is recorded as interrupted.
    const auto attempts = ledger->Attempts(why);
    EXPECT_EQ(attempts.size(), 1u) << why;
    if (!attempts.empty()) {
      // The defaults are the wrong answers on purpose: a record without "interrupted" or "ok"
      // fails the check instead of passing it.
      EXPECT_EQ(attempts[0].value("interrupted", false), true) << attempts[0].dump();
      EXPECT_EQ(attempts[0].value("ok", true), false);
    }
    // A free row is given again; a failed one only to a retry.
    const int64_t attempt = ledger->BeginAttempt(Box("SIM0002"), "run", why);
    // In the "claim" cases row 1 is free again and comes first. In the "spend" cases it is failed,
    // and since this is not a retry the claim passes on to row 2.
    EXPECT_EQ(ledger->Claim(Keys(3), attempt, false, why), held == "claimed" ? Key(1) : Key(2));
  }
}

TEST(LedgerConcurrency, ProcessesClaimingAtOnceNeverGetTheSameRow) {
  constexpr int kRows = 240;  // as "import-drain" imports
  struct Case {
    int processes;
    bool madeBefore;  // else the processes make the ledger and import the rows at once
  };
  for (const Case c : {Case{2, true}, Case{6, true}, Case{2, false}, Case{6, false}}) {
    SCOPED_TRACE(std::to_string(c.processes) + " processes, the ledger " +
                 (c.madeBefore ? "made before" : "made by them at once"));
    TempDir dir;
    const std::string path = dir.File("ledger.db");
    if (c.madeBefore) {
      auto ledger = MustOpen(path);
      ASSERT_NE(ledger, nullptr);
      std::string why;
      ASSERT_TRUE(ledger->ImportRows(Rows(kRows), why)) << why;
    }
    std::vector<std::unique_ptr<Child>> children;
    // All processes are started before any output is read, so that their claims overlap.
    for (int i = 0; i < c.processes; ++i) {
      children.push_back(std::make_unique<Child>(c.madeBefore ? "drain" : "import-drain", path));
      ASSERT_GT(children.back()->Pid(), 0);
    }
    std::map<std::string, int> given;
    std::vector<int> perChild;
    // Children are read one after another while the others go on writing to their pipes. Even all
    // 240 lines of 12 bytes, such as "got QX-0001", are only 2880 bytes, so a child does not block
    // on a full pipe while it waits its turn.
    for (auto& child : children) {
      int count = 0;
      std::string line = child->Line();
      for (; line.rfind("got ", 0) == 0; line = child->Line()) {
        ++given[line.substr(4)];
        ++count;
      }
      // "none" means that the child found no row left. An "error" line or an empty one, from a
      // crash or the time limit, fails here.
      EXPECT_EQ(line, "none") << "the child ended so";
      perChild.push_back(count);
      child->Reap();
    }
    // 240 different keys show that no row was missed, and the count of 1 for each shows that none
    // was given twice.
    EXPECT_EQ(given.size(), static_cast<size_t>(kRows));
    for (const auto& [key, count] : given)
      EXPECT_EQ(count, 1) << key << " given " << count << " times";
    int total = 0;
    for (const int count : perChild)
      total += count;
    EXPECT_EQ(total, kRows);
    auto ledger = MustOpen(path);
    ASSERT_NE(ledger, nullptr);
    std::string why;
    for (const auto& row : ledger->Rows(why))
      EXPECT_EQ(row.state, RowState::kSpent) << row.key;
  }
}

// Every run opens the ledger and imports its CSV as it starts; runs started
// together on a new ledger all get in (none is refused for the moment
// another one holds the file).
TEST(LedgerConcurrency, ProcessesOpeningANewLedgerAtOnceAllGetIn) {
  constexpr int kRounds = 15;
  constexpr int kProcesses = 8;
  int refused = 0;
  std::string firstWhy;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const std::string path = dir.File("ledger.db");
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i)
      children.push_back(std::make_unique<Child>("import", path));
    for (auto& child : children) {
      // Anything but "none" counts as refused, including the empty line of a child that did not
      // start or ended silently. Only the first message with text is kept, for the summary over
      // all 15 * 8 = 120 starts.
      const std::string line = child->Line();
      if (line != "none") {
        ++refused;
        if (firstWhy.empty()) firstWhy = line;
      }
      child->Reap();
    }
    auto ledger = MustOpen(path);
    ASSERT_NE(ledger, nullptr);
    std::string why;
    // Eight processes imported the same 240 keys, so this also shows that repeated imports do not
    // duplicate rows.
    EXPECT_EQ(ledger->Rows(why).size(), 240u) << why;
  }
  EXPECT_EQ(refused, 0) << refused << " of " << kRounds * kProcesses
                        << " processes were refused; the first said: " << firstWhy;
}

}  // namespace
}  // namespace qx740::provision
