// Which boxes are set up again: a table of boxes against a ledger whose
// rows were given out, and the run's memory of boxes done and failed.

#include "provision/already_done.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace qx740::provision {
namespace {

using Verdict = DoneCheck::Verdict;

class LedgerWithRows : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "qx740-done-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::string why;
    ledger_ = Ledger::Open(dir_ + "/ledger.db", why);
    ASSERT_TRUE(ledger_) << why;
    std::vector<RowUse> rows;
    for (const char* key : {"QX-1", "QX-2", "QX-3"})
      rows.push_back({key, "sns.csv", 2, {{"device_sn", key}}});
    ASSERT_TRUE(ledger_->ImportRows(rows, why)) << why;
    // QX-1 went to a box that is done, QX-2 to one that failed after its
    // values were sent; QX-3 is free.
    Give("QX-1", true);
    Give("QX-2", false);
  }
  void TearDown() override {
    ledger_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Give(const std::string& key, bool ok) {
    std::string why;
    BoxRecord record;
    record.box = {"virtual:/boxes/usb#vid_0525&pid_a4a8#SIMX", "SIMX", "V1", ""};
    record.number = ledger_->BeginAttempt(record.box, "run", why);
    ASSERT_EQ(ledger_->Claim({key}, record.number, false, why), key) << why;
    ASSERT_TRUE(ledger_->Spend(key, record.number, why)) << why;
    record.values = RowUse{key, "sns.csv", 2, {{"device_sn", key}}, true};
    record.steps.push_back({"remote", {}, ok ? kStepOk : kStepRefused, ok ? 0 : -3, {}});
    ASSERT_TRUE(ledger_->EndAttempt(record.number, record, why)) << why;
  }

  std::string dir_;
  std::unique_ptr<Ledger> ledger_;
};

TEST_F(LedgerWithRows, ABoxIsServedOnlyWhenNothingSaysItWasSetUp) {
  struct Case {
    const char* name;
    std::string serial;
    std::optional<std::string> heldSn;
    bool keyIsSn;
    bool retry;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"a new box with no SN", "SIM0009", "", true, false, Verdict::kServe},
      {"a new box whose SN is a free row", "SIM0009", "QX-3", true, false, Verdict::kServe},
      {"a box holding a spent SN", "SIM0009", "QX-1", true, false, Verdict::kDone},
      {"a box holding a failed SN", "SIM0009", "QX-2", true, false, Verdict::kDone},
      {"a failed box back under --retry", "SIM0009", "QX-2", true, true, Verdict::kRetryOwnRow},
      {"a done box under --retry", "SIM0009", "QX-1", true, true, Verdict::kDone},
      {"an SN unknown to the ledger", "SIM0009", "OTHER-7", true, false, Verdict::kServe},
      {"keys that are not SNs", "SIM0009", "QX-1", false, false, Verdict::kServe},
      {"done in this run, SN unread", "SIM0001", std::nullopt, true, false, Verdict::kDone},
      {"failed in this run", "SIM0002", "", true, false, Verdict::kFailedEarlier},
      {"no serial, no SN", "", std::nullopt, true, false, Verdict::kServe},
  };
  for (const Case& c : cases) {
    const BoxIdentity box{"virtual:/boxes/x", c.serial, "V1", c.heldSn};
    const RunMemory memory{{"SIM0001"}, {"SIM0002"}, c.retry};
    const DoneCheck check = CheckAlreadyDone(box, c.keyIsSn, true, ledger_.get(), memory);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    if (c.verdict == Verdict::kRetryOwnRow) {
      EXPECT_EQ(check.key, *c.heldSn) << c.name;
    }
  }
}

TEST_F(LedgerWithRows, ABoxIsNamedByItsSnElseItsSerial) {
  const RunMemory memory{{"SIM0001"}, {}, false};
  EXPECT_EQ(CheckAlreadyDone({"p", "SIM0001", "V", "QX-1"}, true, true, ledger_.get(), memory).name,
            "QX-1");
  EXPECT_EQ(CheckAlreadyDone({"p", "SIM0001", "V", ""}, true, true, ledger_.get(), memory).name,
            "SIM0001");
}

}  // namespace
}  // namespace qx740::provision
