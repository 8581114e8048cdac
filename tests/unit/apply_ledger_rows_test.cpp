// The rows a ledger holds as `apply` takes them: a CSV's per-box addresses
// against them (which address would reach a second box, and which only
// looks like it would), and the ledger's rows put into the profile.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/apply_inputs.h"
#include "cli/exit_codes.h"

namespace qx740::cli {
namespace {

using provision::LedgerRow;
using provision::RowState;
using provision::ValueRow;
using provision::ValueTable;

LedgerRow InLedger(const std::string& key, const std::string& wiredIp, RowState state) {
  LedgerRow row;
  row.key = key;
  row.file = "first.csv";
  row.line = 7;
  row.fields = {{"device_sn", key}, {"wired_ip", wiredIp}};
  row.state = state;
  return row;
}

// Turns key and address pairs into a table with the two columns of its header, each row keyed by
// its device_sn.
ValueTable Csv(const std::vector<std::pair<std::string, std::string>>& rows) {
  ValueTable table;
  table.path = "next.csv";
  table.header = {"device_sn", "wired_ip"};
  int line = 1;
  for (const auto& [key, ip] : rows)
    table.rows.push_back(ValueRow{++line, {{"device_sn", key}, {"wired_ip", ip}}, key});
  return table;
}

TEST(AddressesAgainstLedger, AnAddressAnotherRowKeepsIsRefusedAndOneItGivesUpIsNot) {
  struct Case {
    const char* name;
    std::vector<LedgerRow> ledger;
    ValueTable csv;
    std::string expected;  // the one problem; empty: none
  };
  const std::vector<Case> cases = {
      {"a new key with the address of a spent row",
       {InLedger("QX-1", "10.0.0.1", RowState::kSpent)},
       Csv({{"QX-9", "10.0.0.1"}}),
       "next.csv:2: wired_ip 10.0.0.1 is the address of QX-1 in the ledger (first.csv line 7)"},
      {"a new key with the address of a free row the CSV leaves alone",
       {InLedger("QX-1", "10.0.0.1", RowState::kFree)},
       Csv({{"QX-9", "10.0.0.1"}}),
       "next.csv:2: wired_ip 10.0.0.1 is the address of QX-1 in the ledger (first.csv line 7)"},
      {"two free rows swap their addresses",
       {InLedger("QX-1", "10.0.0.1", RowState::kFree),
        InLedger("QX-2", "10.0.0.2", RowState::kFree)},
       Csv({{"QX-1", "10.0.0.2"}, {"QX-2", "10.0.0.1"}}),
       ""},
      {"a free row gives its address up to a new key",
       {InLedger("QX-1", "10.0.0.1", RowState::kFree)},
       Csv({{"QX-1", "10.0.0.5"}, {"QX-9", "10.0.0.1"}}),
       ""},
      {"a failed row keeps its address though the CSV moves it",
       {InLedger("QX-1", "10.0.0.1", RowState::kFailed)},
       Csv({{"QX-1", "10.0.0.5"}, {"QX-9", "10.0.0.1"}}),
       "next.csv:3: wired_ip 10.0.0.1 is the address of QX-1 in the ledger (first.csv line 7)"},
      {"a row given out, in the CSV again with another row's address",
       {InLedger("QX-1", "10.0.0.1", RowState::kSpent),
        InLedger("QX-2", "10.0.0.2", RowState::kSpent)},
       Csv({{"QX-1", "10.0.0.2"}}),
       ""},
      {"the same row again",
       {InLedger("QX-1", "10.0.0.1", RowState::kClaimed)},
       Csv({{"QX-1", "10.0.0.1"}}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<provision::InputProblem> problems;
    // Takes the CSV first and the ledger second; the messages name the CSV's line first and the
    // ledger's row after it, so the two are not interchangeable.
    CheckAddressesAgainstLedger(c.csv, c.ledger, problems);
    if (c.expected.empty()) {
      // front() runs only if the list is unexpectedly not empty, because gtest evaluates the
      // streamed text on failure alone.
      EXPECT_TRUE(problems.empty()) << problems.front().ToString();
    } else {
      // Stops the test on any other count, which keeps front() below from reading an empty list.
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems.front().ToString(), c.expected);
    }
  }
}

// A run checks every row and refuses the lot over one that does not fit;
// its worker, which finds a row imported since, leaves that row out.
TEST(RowsFromLedger, ARowThatDoesNotFitStopsTheRunAndIsLeftOutByAWorker) {
  // A writable array, because mkdtemp replaces the six X characters in place with the name it
  // made.
  char pattern[] = "/tmp/qx740-rows-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // LoadProfile reads the file. The profile has a [wired] section and nothing for an SN.
  std::ofstream(dir + "/profile.ini") << "[wired]\nip = 192.168.10.50\nmask = 255.255.255.0\n"
                                         "gateway = 192.168.10.1\ndns = 192.168.10.1\n";
  std::vector<provision::InputProblem> problems;
  const auto profile = provision::LoadProfile(dir + "/profile.ini", problems);
  ASSERT_TRUE(profile) << (problems.empty() ? "" : problems.front().ToString());
  std::string why;
  auto ledger = provision::Ledger::Open(dir + "/ledger.db", why);
  ASSERT_TRUE(ledger) << why;
  // Three rows, of which one fits: QX-2 brings a valid wired_ip for the profile's [wired] section,
  // while 999 in QX-3's address is above the 255 an IPv4 part can hold.
  ASSERT_TRUE(ledger->ImportRows({{"QX-1", "sns.csv", 2, {{"device_sn", "QX-1"}}, false},
                                  {"QX-2", "rows.csv", 3, {{"wired_ip", "10.0.0.2"}}, false},
                                  {"QX-3", "rows.csv", 4, {{"wired_ip", "10.0.0.999"}}, false}},
                                 why))
      << why;
  // QX-1 carries an SN the profile has no [remote] for; QX-3 no address.
  ApplyInputs run;
  // Both runs get their own copy of the same profile, so what the first call does to its inputs
  // cannot affect the worker's.
  run.profile = *profile;
  // Without the third argument one misfit is enough to throw, and the check after it shows that no
  // table was left behind in the inputs.
  EXPECT_THROW(TakeRowsFromLedger(*ledger, run), CommandFailure);
  EXPECT_FALSE(run.table);
  ApplyInputs worker;
  worker.profile = *profile;
  // With true as the third argument the same ledger is accepted: QX-1 and QX-3 are passed over and
  // the call succeeds with the row that remains.
  ASSERT_TRUE(TakeRowsFromLedger(*ledger, worker, true));
  EXPECT_EQ(worker.keys, std::vector<std::string>{"QX-2"});
  ASSERT_TRUE(worker.jobs.contains("QX-2"));
  // The row keeps the line it was imported with, 3 in rows.csv, although it is now the only one
  // taken.
  EXPECT_EQ(worker.rows.at("QX-2").line, 3);
  // The key QX-2 is just a name here: the row that was taken has a wired_ip and no device_sn.
  EXPECT_FALSE(worker.KeyIsDeviceSn());
  // Lets go of the ledger before its folder is deleted, so the database is not removed from under
  // an open object.
  ledger.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx740::cli
