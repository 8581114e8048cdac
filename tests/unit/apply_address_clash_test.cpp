// A CSV's per-box addresses against the rows already in a ledger: which
// address would reach a second box, and which only looks like it would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/apply_inputs.h"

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

// Makes the CSV side of a case. Rows keep the order given, which fixes the line number a problem
// reports.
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
    // The check reports through this list, which is new for each case so that no problem carries
    // over to the next.
    CheckAddressesAgainstLedger(c.csv, c.ledger, problems);
    if (c.expected.empty()) {
      // The message after << is evaluated only when the expectation fails, so front() is not
      // called on an empty list.
      EXPECT_TRUE(problems.empty()) << problems.front().ToString();
    } else {
      // Must be an ASSERT: it leaves the test before front() could be reached with no problem in
      // the list.
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems.front().ToString(), c.expected);
    }
  }
}

}  // namespace
}  // namespace qx740::cli
