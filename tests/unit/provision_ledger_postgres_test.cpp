// The ledger on PostgreSQL through provision::Ledger: the URI taken apart,
// then against a real server of the test's own (tests/unit/postgres_server.h):
// the schema, a row's life, claims by processes racing for rows, claims of
// a connection that died, and the server going away.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "provision/ledger.h"
#include "provision/ledger_postgres.h"

namespace qx740::provision {
namespace {

using testing::PostgresServer;

TEST(PostgresUri, IsTakenApartIntoWhatTheDriverIsGiven) {
  struct Case {
    const char* name;
    std::string uri;
    std::string host;
    int port;
    std::string user;
    std::string dbname;
    std::vector<std::string> options;  // besides the defaults added
    std::string where;
  };
  const std::vector<Case> cases = {
      {"host, port, user",
       "postgresql://line@db1.example.com:6543/shop",
       "db1.example.com",
       6543,
       "line",
       "shop",
       {},
       "the ledger at postgresql://db1.example.com:6543/shop"},
      {"short scheme, no port",
       "postgres://10.0.0.7/ledger",
       "10.0.0.7",
       -1,
       "",
       "ledger",
       {},
       "the ledger at postgresql://10.0.0.7/ledger"},
      {"socket folder as a parameter",
       "postgresql:///shop?host=/run/pg&port=5433",
       "/run/pg",
       5433,
       "",
       "shop",
       {},
       "the ledger at postgresql://%2Frun%2Fpg:5433/shop"},
      {"libpq parameters passed on, quoted",
       "postgresql://db1/shop?sslmode=verify-full&sslrootcert=/etc/ca%20it's.pem",
       "db1",
       -1,
       "",
       "shop",
       {"sslmode='verify-full'", "sslrootcert='/etc/ca it\\'s.pem'"},
       "the ledger at postgresql://db1/shop"},
      {"an IPv6 address",
       "postgresql://[::1]:5433/shop",
       "::1",
       5433,
       "",
       "shop",
       {},
       "the ledger at postgresql://[::1]:5433/shop"},
      {"a socket folder percent-encoded",
       "postgresql://%2Fvar%2Frun%2Fpg/shop",
       "/var/run/pg",
       -1,
       "",
       "shop",
       {},
       "the ledger at postgresql://%2Fvar%2Frun%2Fpg/shop"},
      {"user and database as parameters",
       "postgresql://db1/?dbname=shop&user=st4",
       "db1",
       -1,
       "st4",
       "shop",
       {},
       "the ledger at postgresql://db1/shop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostgresTarget target;
    std::string why;
    ASSERT_TRUE(ParsePostgresUri(c.uri, target, why)) << why;
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(target.user, c.user);
    EXPECT_EQ(target.dbname, c.dbname);
    std::vector<std::string> expected = c.options;
    expected.push_back("connect_timeout=10");
    expected.push_back("application_name=qx740ctl");
    EXPECT_EQ(target.options, expected);
    EXPECT_EQ(target.where, c.where);
  }
}

TEST(PostgresUri, RefusesAPasswordAndWhatLibpqWouldNotTake) {
  struct Case {
    const char* name;
    std::string uri;
    std::string expected;  // in why
  };
  const std::vector<Case> cases = {
      {"password in the user part", "postgresql://line:S3cret-77@db1/shop",
       "give the password in PGPASSWORD or ~/.pgpass, never on the command line"},
      {"empty password", "postgresql://line:@db1/shop", "PGPASSWORD or ~/.pgpass"},
      {"password parameter", "postgresql://db1/shop?password=S3cret-77",
       "give the password in PGPASSWORD or ~/.pgpass, never on the command line"},
      {"no database", "postgresql://db1", "names no database"},
      {"not a keyword", "postgresql://db1/shop?SSLMODE=S3cret-77", "not a libpq keyword"},
      {"a parameter twice", "postgresql://db1/shop?sslmode=require&sslmode=disable", "twice"},
      {"a port that is none", "postgresql:///shop?port=S3cret-77", "not a port number"},
      {"not a URI", "postgresql://db1:S3cret-77x/shop", "not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostgresTarget target;
    std::string why;
    EXPECT_FALSE(ParsePostgresUri(c.uri, target, why));
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    EXPECT_EQ(why.find("S3cret-77"), std::string::npos) << why;
    // Open says the same, before any connection is tried.
    std::string openWhy;
    EXPECT_EQ(Ledger::Open(c.uri, openWhy), nullptr);
    EXPECT_EQ(openWhy, why);
  }
}

std::vector<RowUse> Rows(int count) {
  std::vector<RowUse> rows;
  for (int i = 1; i <= count; ++i) {
    const std::string key = "QX-" + std::to_string(1000 + i);
    rows.push_back({key, "sns.csv", i + 1, {{"device_sn", key}}, false});
  }
  return rows;
}

std::vector<std::string> Keys(const std::vector<RowUse>& rows) {
  std::vector<std::string> keys;
  for (const auto& row : rows)
    keys.push_back(row.key);
  return keys;
}

BoxIdentity Box(int n) {
  return {"virtual:/run/boxes/SIM" + std::to_string(n), "SIM" + std::to_string(n), "V1.0", {}};
}

BoxRecord Record(int64_t number, int box, const RowUse& row, bool ok) {
  BoxRecord record;
  record.number = number;
  record.time = UtcNow();
  record.box = Box(box);
  record.values = row;
  record.values->spent = true;
  record.steps.push_back({"wired", {}, ok ? kStepOk : kStepNoReply, ok ? 0 : -1, {}});
  return record;
}

class PostgresLedger : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PostgresServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_->SkipReason().empty()) GTEST_SKIP() << server_->SkipReason();
    ASSERT_TRUE(server_->Error().empty()) << server_->Error();
    database_ = "ledger_" + std::to_string(++count_);
    ASSERT_TRUE(server_->CreateDatabase(database_)) << server_->Log();
  }

  std::unique_ptr<Ledger> Open() {
    std::string why;
    auto ledger = Ledger::Open(server_->Uri(database_), why);
    EXPECT_NE(ledger, nullptr) << why;
    return ledger;
  }

  static inline PostgresServer* server_ = nullptr;
  static inline int count_ = 0;
  std::string database_;
};

TEST_F(PostgresLedger, CreatesItsTablesOnceAndRefusesAnotherSchemaVersion) {
  {
    auto first = Open();
    ASSERT_NE(first, nullptr);
    std::string why;
    ASSERT_TRUE(first->ImportRows(Rows(2), why)) << why;
  }
  // Opened again, through the URI as messages name it (the socket folder
  // as the host): the same tables, the rows still there.
  std::string host;
  for (const char c : server_->SocketDir())
    host += c == '/' ? std::string("%2F") : std::string(1, c);
  const std::string shown =
      "postgresql://" + host + ":" + std::to_string(server_->Port()) + "/" + database_;
  std::string why;
  auto again = Ledger::Open(std::string("postgresql://") + PostgresServer::kUser + "@" +
                                shown.substr(std::string("postgresql://").size()),
                            why);
  ASSERT_NE(again, nullptr) << why;
  EXPECT_EQ(again->Where(), "the ledger at " + shown);
  EXPECT_EQ(again->Rows(why).size(), 2u) << why;
  again.reset();

  struct Case {
    const char* name;
    std::string sql;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a newer schema", "UPDATE ledger_meta SET value = '2' WHERE name = 'schema'",
       "is a ledger of schema version 2; this qx740ctl keeps version 1"},
      {"no schema version", "DELETE FROM ledger_meta", "not a ledger (it has no schema version)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->Sql(database_, c.sql)) << server_->Log();
    bool unreachable = true;
    EXPECT_EQ(Ledger::Open(server_->Uri(database_), why, &unreachable), nullptr);
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    EXPECT_NE(why.find("the ledger at postgresql://"), std::string::npos) << why;
    EXPECT_FALSE(unreachable);
  }
}

// A server that answers and refuses is not "unreachable": trying again
// later would not help.
TEST_F(PostgresLedger, AServerThatRefusesIsNotTakenForOneThatIsGone) {
  std::string why;
  bool unreachable = true;
  EXPECT_EQ(Ledger::Open(server_->Uri("no_such_ledger"), why, &unreachable), nullptr);
  EXPECT_FALSE(unreachable) << why;
  EXPECT_NE(why.find("cannot open the ledger at postgresql://"), std::string::npos) << why;
  EXPECT_NE(why.find("does not exist"), std::string::npos) << why;
  EXPECT_EQ(why.find("unreachable"), std::string::npos) << why;
}

TEST_F(PostgresLedger, ARowIsClaimedSpentAndEndedOrGivenBack) {
  auto ledger = Open();
  ASSERT_NE(ledger, nullptr);
  const auto rows = Rows(3);
  const auto keys = Keys(rows);
  std::string why;
  ASSERT_TRUE(ledger->ImportRows(rows, why)) << why;

  // Box 1: claimed, spent, done.
  const int64_t one = ledger->BeginAttempt(Box(1), "run", why);
  ASSERT_EQ(one, 1) << why;
  ASSERT_EQ(ledger->Claim(keys, one, false, why), keys[0]) << why;
  EXPECT_EQ(ledger->StateOf(keys[0], why), RowState::kClaimed);
  ASSERT_TRUE(ledger->Spend(keys[0], one, why)) << why;
  EXPECT_EQ(ledger->StateOf(keys[0], why), RowState::kSpent);
  ASSERT_TRUE(ledger->EndAttempt(one, Record(one, 1, rows[0], true), why)) << why;
  EXPECT_EQ(ledger->StateOf(keys[0], why), RowState::kSpent);
  // A spent row cannot be spent again by another attempt.
  EXPECT_FALSE(ledger->Spend(keys[0], one + 100, why));

  // Box 2: claimed, then it failed before anything was sent: free again.
  const int64_t two = ledger->BeginAttempt(Box(2), "run", why);
  ASSERT_EQ(two, 2) << why;
  ASSERT_EQ(ledger->Claim(keys, two, false, why), keys[1]) << why;
  BoxRecord early;
  early.number = two;
  early.box = Box(2);
  early.steps.push_back({"firmware", "fw.bin", kStepRefused, 9, "refused"});
  ASSERT_TRUE(ledger->EndAttempt(two, early, why)) << why;
  EXPECT_EQ(ledger->StateOf(keys[1], why), RowState::kFree);

  // Box 3 takes that row again, spends it and fails: failed.
  const int64_t three = ledger->BeginAttempt(Box(3), "run", why);
  ASSERT_EQ(ledger->Claim(keys, three, false, why), keys[1]) << why;
  ASSERT_TRUE(ledger->Spend(keys[1], three, why)) << why;
  ASSERT_TRUE(ledger->EndAttempt(three, Record(three, 3, rows[1], false), why)) << why;
  EXPECT_EQ(ledger->StateOf(keys[1], why), RowState::kFailed);

  // Without retry the free row comes next; with it, the failed one first.
  const int64_t four = ledger->BeginAttempt(Box(4), "run", why);
  ASSERT_EQ(ledger->Claim(keys, four, true, why), keys[1]) << why;
  const int64_t five = ledger->BeginAttempt(Box(5), "run", why);
  ASSERT_EQ(ledger->Claim(keys, five, false, why), keys[2]) << why;
  const int64_t six = ledger->BeginAttempt(Box(6), "run", why);
  EXPECT_EQ(ledger->Claim(keys, six, false, why), std::nullopt);
  EXPECT_TRUE(why.empty()) << why;
  EXPECT_TRUE(ledger->DropAttempt(six, why)) << why;

  const auto attempts = ledger->Attempts(why);
  ASSERT_EQ(attempts.size(), 3u) << why;
  EXPECT_EQ(attempts[0]["box"], 1);
  EXPECT_EQ(attempts[0]["ok"], true);
  EXPECT_EQ(attempts[2]["box"], 3);
  EXPECT_EQ(attempts[2]["ok"], false);
  const auto listed = ledger->Rows(why);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].serial, "SIM1");
  EXPECT_EQ(listed[1].attempt, four);
}

// Waits for a byte from a child; false when it ended without one.
bool ReadByte(int fd, char& byte) {
  return read(fd, &byte, 1) == 1;
}

// Processes race for the rows, all let go at once: every row goes to
// exactly one of them, and none is left.
TEST_F(PostgresLedger, ProcessesRacingForRowsNeverShareOne) {
  constexpr int kProcesses = 4;
  constexpr int kRows = 48;
  const auto rows = Rows(kRows);
  {
    auto ledger = Open();
    ASSERT_NE(ledger, nullptr);
    std::string why;
    ASSERT_TRUE(ledger->ImportRows(rows, why)) << why;
  }
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  std::vector<int> outputs;
  for (int p = 0; p < kProcesses; ++p) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      close(out[0]);
      std::string why;
      auto ledger = Ledger::Open(server_->Uri(database_), why);
      char byte;
      if (!ledger || read(go[0], &byte, 1) != 0) _exit(2);
      // Each claims row after row until none is left, and says which.
      for (;;) {
        const int64_t attempt = ledger->BeginAttempt(Box(p), "race", why);
        if (attempt == 0) _exit(3);
        const auto key = ledger->Claim(Keys(rows), attempt, false, why);
        if (!key) _exit(why.empty() ? 0 : 4);
        if (!ledger->Spend(*key, attempt, why)) _exit(5);
        const std::string line = *key + "\n";
        if (write(out[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(6);
      }
    }
    close(out[1]);
    children.push_back(pid);
    outputs.push_back(out[0]);
  }
  close(go[0]);
  close(go[1]);  // all at once
  std::map<std::string, int> claims;
  for (size_t p = 0; p < outputs.size(); ++p) {
    std::string text;
    char byte;
    while (ReadByte(outputs[p], byte))
      text += byte;
    close(outputs[p]);
    int status = 0;
    waitpid(children[p], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "process " << p << " status " << status;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      ++claims[text.substr(at, end - at)];
  }
  EXPECT_EQ(claims.size(), static_cast<size_t>(kRows));
  for (const auto& [key, times] : claims)
    EXPECT_EQ(times, 1) << key;
  auto ledger = Open();
  std::string why;
  for (const auto& row : ledger->Rows(why))
    EXPECT_EQ(row.state, RowState::kSpent) << row.key;
}

// A child holds claims and is killed with -9: the claim it only held goes
// back to free, the row it had spent becomes failed; the claim of a child
// that still lives stays.
TEST_F(PostgresLedger, ClaimsOfAConnectionThatDiedAreReleased) {
  const auto rows = Rows(3);
  auto ledger = Open();
  ASSERT_NE(ledger, nullptr);
  std::string why;
  ASSERT_TRUE(ledger->ImportRows(rows, why)) << why;

  // Child n claims rows[n]; children 1 and 2 also spend it.
  struct Child {
    pid_t pid;
    bool spend;
    bool killed;
  };
  std::vector<Child> children = {{-1, false, true}, {-1, true, true}, {-1, true, false}};
  for (size_t n = 0; n < children.size(); ++n) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      auto mine = Ledger::Open(server_->Uri(database_), why);
      if (!mine) _exit(2);
      const int64_t attempt = mine->BeginAttempt(Box(static_cast<int>(n)), "child", why);
      if (mine->Claim({rows[n].key}, attempt, false, why) != rows[n].key) _exit(3);
      if (children[n].spend && !mine->Spend(rows[n].key, attempt, why)) _exit(4);
      if (write(ready[1], "x", 1) != 1) _exit(5);
      for (;;)
        pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_TRUE(ReadByte(ready[0], byte)) << "child " << n << " did not claim its row";
    close(ready[0]);
    children[n].pid = pid;
  }
  for (const Child& child : children) {
    if (child.killed) kill(child.pid, SIGKILL);
  }
  for (const Child& child : children) {
    if (child.killed) waitpid(child.pid, nullptr, 0);
  }
  // The server notices a closed connection soon, not at once: release
  // until both dead holders are seen as dead (bounded, never measured).
  int released = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (released < 2 && std::chrono::steady_clock::now() < limit) {
    const int changed = ledger->ReleaseDeadClaims(why);
    ASSERT_GE(changed, 0) << why;
    released += changed;
    if (released < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(released, 2);
  EXPECT_EQ(ledger->StateOf(rows[0].key, why), RowState::kFree);
  EXPECT_EQ(ledger->StateOf(rows[1].key, why), RowState::kFailed);
  EXPECT_EQ(ledger->StateOf(rows[2].key, why), RowState::kSpent);
  EXPECT_EQ(ledger->ReleaseDeadClaims(why), 0) << why;
  EXPECT_EQ(ledger->StateOf(rows[2].key, why), RowState::kSpent);
  // The dead ones' attempts are ended as interrupted, the live one's not.
  const auto attempts = ledger->Attempts(why);
  ASSERT_EQ(attempts.size(), 2u) << why;
  for (const auto& attempt : attempts)
    EXPECT_EQ(attempt["interrupted"], true) << attempt.dump();
  kill(children[2].pid, SIGKILL);
  waitpid(children[2].pid, nullptr, 0);
}

// A station of another role may not see when this one's connection
// started: it cannot tell the claim dead, so it leaves it alone.
TEST_F(PostgresLedger, AStationOfAnotherRoleLeavesALiveClaimAlone) {
  const auto rows = Rows(1);
  auto ledger = Open();
  ASSERT_NE(ledger, nullptr);
  std::string why;
  ASSERT_TRUE(ledger->ImportRows(rows, why)) << why;
  const int64_t attempt = ledger->BeginAttempt(Box(1), "run", why);
  ASSERT_EQ(ledger->Claim(Keys(rows), attempt, false, why), rows[0].key) << why;
  ASSERT_TRUE(server_->Sql(database_,
                           "CREATE ROLE station2 LOGIN; GRANT SELECT, INSERT, UPDATE, "
                           "DELETE ON ALL TABLES IN SCHEMA public TO station2"))
      << server_->Log();
  std::string uri = server_->Uri(database_);
  uri.replace(uri.find(PostgresServer::kUser), std::string(PostgresServer::kUser).size(),
              "station2");
  auto other = Ledger::Open(uri, why);
  ASSERT_NE(other, nullptr) << why;
  EXPECT_EQ(other->ReleaseDeadClaims(why), 0) << why;
  EXPECT_EQ(other->StateOf(rows[0].key, why), RowState::kClaimed);
}

// The server stops: a ledger call fails as unreachable, without a row
// spent; opening says unreachable until the server is back.
TEST(PostgresLedgerServer, AServerThatGoesAwayIsReportedAsUnreachable) {
  PostgresServer server;
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  ASSERT_TRUE(server.Error().empty()) << server.Error();
  ASSERT_TRUE(server.CreateDatabase("shop")) << server.Log();
  std::string why;
  auto ledger = Ledger::Open(server.Uri("shop"), why);
  ASSERT_NE(ledger, nullptr) << why;
  const auto rows = Rows(2);
  ASSERT_TRUE(ledger->ImportRows(rows, why)) << why;
  const int64_t attempt = ledger->BeginAttempt(Box(1), "run", why);
  ASSERT_EQ(ledger->Claim(Keys(rows), attempt, false, why), rows[0].key) << why;
  EXPECT_FALSE(ledger->Lost());

  ASSERT_TRUE(server.Stop()) << server.Log();
  EXPECT_FALSE(ledger->Spend(rows[0].key, attempt, why));
  EXPECT_TRUE(ledger->Lost());
  std::string where = "the ledger at postgresql://";
  for (const char c : server.SocketDir())
    where += c == '/' ? std::string("%2F") : std::string(1, c);
  where += ":" + std::to_string(server.Port()) + "/shop is unreachable";
  EXPECT_NE(why.find(where), std::string::npos) << why;
  bool unreachable = false;
  EXPECT_EQ(Ledger::Open(server.Uri("shop"), why, &unreachable), nullptr);
  EXPECT_TRUE(unreachable) << why;
  EXPECT_NE(why.find(where), std::string::npos) << why;

  ASSERT_TRUE(server.Start()) << server.Log();
  auto back = Ledger::Open(server.Uri("shop"), why);
  ASSERT_NE(back, nullptr) << why;
  // The claim of the connection the server ended goes back to free.
  EXPECT_EQ(back->ReleaseDeadClaims(why), 1) << why;
  EXPECT_EQ(back->StateOf(rows[0].key, why), RowState::kFree);
}

}  // namespace
}  // namespace qx740::provision
