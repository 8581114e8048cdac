// The report of qx740ctl apply: which rows count as used, how a record is
// appended, and the line a person reads per box.

#include "cli/apply_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qx740::cli {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's inside the string it is given, so the pattern must be writable
    // and holds the real path only after the call.
    std::string pattern = "/tmp/qx740-report-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failed removal through the argument. A filesystem
    // error thrown out of a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hash is computed from the same fields, so a test can look for RowHash(fields) in what is
// read back. The record starts with one "version" step, so steps a test adds begin at index 1.
BoxRecord RecordWithRow(const Fields& fields, bool consumed) {
  BoxRecord record;
  record.time = "2026-12-16T10:00:00Z";
  record.device = "virtual:/run/qx740/boxes/usb#vid_0525&pid_a4a8#SIM0007";
  record.values = RowUse{"sns.csv", 2, fields, RowHash(fields), consumed};
  record.steps.push_back({"version", {}, kStepOk, 0, {}});
  return record;
}

// Two cases aim at a hash that joins texts without marking where each ends: "device_sn" + "QX" and
// "device_s" + "nQX" both join to "device_snQX", and the values "ab", "c" and "a", "bc" both join
// to "abc". Column order must not matter.
TEST(ApplyReport, RowsAreTheSameExactlyWhenTheirValuesAre) {
  struct Case {
    const char* name;
    Fields a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"columns in another order",
       {{"device_sn", "QX-1"}, {"wired_ip", "10.0.0.2"}},
       {{"wired_ip", "10.0.0.2"}, {"device_sn", "QX-1"}},
       true},
      {"another value", {{"device_sn", "QX-1"}}, {{"device_sn", "QX-2"}}, false},
      {"another column", {{"device_sn", "QX-1"}}, {{"app_id", "QX-1"}}, false},
      {"a byte moved from name to value", {{"device_sn", "QX"}}, {{"device_s", "nQX"}}, false},
      {"a byte moved between values",
       {{"app_id", "ab"}, {"device_sn", "c"}},
       {{"app_id", "a"}, {"device_sn", "bc"}},
       false},
      {"an empty value against none", {{"device_sn", ""}}, {}, false},
  };
  for (const auto& c : cases) {
    // Hashes are compared only with each other and not with a fixed value, so the test does not
    // tie RowHash to one algorithm.
    EXPECT_EQ(RowHash(c.a) == RowHash(c.b), c.same) << c.name;
  }
}

TEST(ApplyReport, OnlyRowsSentToABoxCountAsUsed) {
  TempDir dir;
  const std::string path = dir.File("report.jsonl");
  const Fields sent = {{"device_sn", "QX-1"}};
  const Fields notSent = {{"device_sn", "QX-2"}};
  {
    ReportFile report;
    std::string why;
    ASSERT_TRUE(report.Open(path, why)) << why;
    ASSERT_TRUE(report.Append(RecordWithRow(sent, true), why)) << why;
    ASSERT_TRUE(report.Append(RecordWithRow(notSent, false), why)) << why;
    // A record whose values are absent must be read back without a problem and adds no hash.
    BoxRecord withoutRow = RecordWithRow(sent, true);
    withoutRow.values.reset();
    ASSERT_TRUE(report.Append(withoutRow, why)) << why;
  }
  std::vector<InputProblem> problems;
  // Both rows are in the file, but only the first was recorded as consumed, so the set holds
  // exactly one hash.
  EXPECT_EQ(ReadUsedRows(path, problems), std::set<std::string>{RowHash(sent)});
  EXPECT_TRUE(problems.empty());

  EXPECT_TRUE(ReadUsedRows(dir.File("none.jsonl"), problems).empty());
  EXPECT_TRUE(problems.empty()) << "a report that does not exist yet is no problem";
}

TEST(ApplyReport, RecordsAreAppendedToAPrivateFileAndNeverThroughALink) {
  TempDir dir;
  const std::string path = dir.File("report.jsonl");
  const std::string earlier = "{\"steps\":[],\"values\":null}\n";
  { std::ofstream(path) << earlier; }
  std::string why;
  {
    ReportFile report;
    ASSERT_TRUE(report.Open(path, why)) << why;
    ASSERT_TRUE(report.Append(RecordWithRow({{"device_sn", "QX-1"}}, true), why)) << why;
  }
  const std::string text = ReadAll(path);
  // rfind with position 0 can match only at the very start, so this checks that the earlier line
  // still opens the file.
  ASSERT_EQ(text.rfind(earlier, 0), 0u) << text;
  // One line end comes from the earlier text and one from Append, so a record takes exactly one
  // line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

  const std::string fresh = dir.File("fresh.jsonl");
  {
    ReportFile report;
    // Open alone creates the file; nothing is appended before its mode is checked.
    ASSERT_TRUE(report.Open(fresh, why)) << why;
  }
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string link = dir.File("link.jsonl");
  ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
  ReportFile report;
  // The link points to a report that has just been opened successfully, so the link itself is what
  // Open refuses.
  EXPECT_FALSE(report.Open(link, why));
}

TEST(ApplyReport, SummaryLineNamesTheBoxAndWhatHappened) {
  // The other records are copies edited by index: 0 is version, 1 and 2 are firmware, 3 is
  // wifi_join and 4 is restart.
  BoxRecord ok = RecordWithRow({{"device_sn", "QX-7"}}, true);
  ok.steps.push_back({"firmware", "/fw/a.bin", kStepOk, 0, {}});
  ok.steps.push_back({"firmware", "/fw/b.bin", kStepOk, 0, {}});
  ok.steps.push_back({"wifi_join", {}, kStepOk, 0, {}});
  ok.steps.push_back({"restart", {}, kStepOk, 0, {}});

  BoxRecord refused = ok;
  refused.steps[3] = {"wifi_join", {}, kStepRefused, -3, "Failed to check the wifi module,code:-3"};

  BoxRecord silent = ok;
  // In the expected line the byte 0x1b becomes '?', while the printable "[2J" after it stays.
  silent.steps[1] = {"firmware", "/fw/a.bin", kStepNoReply, -1, "no reply\x1b[2J from the box"};

  BoxRecord cut = ok;
  // This keeps version and the first firmware step, hence "1 file". Both steps succeeded, so the
  // interrupted flag alone makes Ok() false.
  cut.steps.resize(2);
  cut.interrupted = true;

  EXPECT_EQ(SummaryLine(ok), "SIM0007  ok  sn=QX-7  (firmware 2 files, wifi join, restart)");
  EXPECT_EQ(SummaryLine(refused), "SIM0007  FAILED at wifi join: the box refused (code -3)");
  // A message is shown as plain text: no escape reaches the terminal.
  EXPECT_EQ(SummaryLine(silent), "SIM0007  FAILED at firmware: no reply?[2J from the box");
  EXPECT_EQ(SummaryLine(cut), "SIM0007  INTERRUPTED after firmware 1 file");
  EXPECT_FALSE(cut.Ok());
  EXPECT_TRUE(ok.Ok());
}

}  // namespace
}  // namespace qx740::cli
