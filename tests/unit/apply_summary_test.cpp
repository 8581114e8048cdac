// The line a person reads per box on the terminal.

#include "cli/apply_summary.h"

#include <gtest/gtest.h>

namespace qx740::cli {
namespace {

using namespace qx740::provision;

// The common start of every record: the box, its row QX-7 and a version step that succeeded.
// `spent` decides whether a failure line says the row is spent or goes to the next box. The
// summary shows only SIM0007, the part of the path after the last '#'.
BoxRecord RecordWithRow(bool spent) {
  BoxRecord record;
  record.time = "2026-12-16T10:00:00Z";
  record.box.path = "virtual:/run/qx740/boxes/usb#vid_0525&pid_a4a8#SIM0007";
  record.values = RowUse{"QX-7", "sns.csv", 2, {{"device_sn", "QX-7"}}, spent};
  record.steps.push_back({"version", {}, kStepOk, 0, {}});
  return record;
}

TEST(ApplySummary, NamesTheBoxWhatHappenedAndWhatBecameOfItsRow) {
  BoxRecord ok = RecordWithRow(true);
  ok.steps.push_back({"firmware", "/fw/a.bin", kStepOk, 0, {}});
  ok.steps.push_back({"firmware", "/fw/b.bin", kStepOk, 0, {}});
  ok.steps.push_back({"wifi_join", {}, kStepOk, 0, {}});
  ok.steps.push_back({"restart", {}, kStepOk, 0, {}});

  // Copied from ok, so index 3 is wifi_join, after version and two firmware steps. The restart
  // behind it stays in the record, yet the line stops at the failed step.
  BoxRecord refused = ok;
  refused.steps[3] = {"wifi_join", {}, kStepRefused, -3, "Failed to check the wifi module,code:-3"};

  BoxRecord silent = RecordWithRow(false);
  silent.steps.push_back(
      {"firmware", "/fw/a.bin", kStepNoReply, -1, "no reply\x1b[2J from the box"});

  BoxRecord cut = ok;
  // Keeps version and the first firmware step, hence "firmware 1 file". Both succeeded, so it is
  // the interrupted flag alone that makes Ok() false.
  cut.steps.resize(2);
  cut.interrupted = true;

  EXPECT_EQ(SummaryLine(ok), "SIM0007  ok  QX-7  (firmware 2 files, wifi join, restart)");
  EXPECT_EQ(SummaryLine(refused),
            "SIM0007  FAILED at wifi join: the box refused (code -3); QX-7 is spent");
  // A message is shown as plain text: no escape reaches the terminal.
  EXPECT_EQ(SummaryLine(silent),
            "SIM0007  FAILED at firmware: no reply?[2J from the box; QX-7 was not sent and goes "
            "to the next box");
  EXPECT_EQ(SummaryLine(cut), "SIM0007  INTERRUPTED after firmware 1 file; QX-7 is spent");
  EXPECT_FALSE(cut.Ok());
  EXPECT_TRUE(ok.Ok());
}

}  // namespace
}  // namespace qx740::cli
