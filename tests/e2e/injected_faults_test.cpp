// Faults that qx740-sim injects on request, as the command routines see
// them through the program's USB link.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "e2e/sim_link.h"
#include "e2e/sim_process.h"
#include "protocol/command.h"
#include "protocol/records.h"
#include "protocol/reply_limits.h"
#include "support/fixed_text.h"

namespace qx740::e2e {
namespace {

// Read limit for faults that leave the link without a reply: short, so the
// test does not idle; what is checked is the result, never the time taken.
constexpr int kShortReadLimitMs = 300;

// Returns only the routine's result; the text it reads is dropped. This helper and the three below
// share one signature so that the case table can hold them as plain function pointers.
int32_t GetVersion() {
  ReplyTextBuffer info;
  return cmd_get_sysinfo(0, info);
}
int32_t SetWired() {
  return cmd_set_eth0(0, false, "10.0.0.9", "255.0.0.0", "10.0.0.1", "10.0.0.1");
}
int32_t SetWifiAddress() {
  TWifi_Network_IP ip{};
  ip.dhcp = 1;
  return cmd_wifi_set_ip(0, ip);
}
// Announces 10 bytes with the sum 55, which is 1 + 2 + ... + 10, and sends no chunk: only the
// reply to the start command matters here.
int32_t StartUpload() {
  return cmd_upload_start(0, "fw.bin", 10, 55);
}

TEST(InjectedFaultsE2e, EachFaultGivesThePredictedResult) {
  struct Case {
    const char* fault;
    int readLimitMs;
    int32_t (*command)();
    int32_t expected;
  };
  // The number before the first colon selects the command that suffers: 1 for GetVersion, 20 for
  // SetWired, 43 for SetWifiAddress, 100 for StartUpload. A refusal code comes back unchanged from
  // 20 and 100 (7 and 9), but 43 turns its 7 into -1. The same delay fault gives 0 or -1 depending
  // on whether the reply beats the read limit.
  const Case cases[] = {
      {"1:drop", kShortReadLimitMs, GetVersion, -1},
      {"1:corrupt", kQueryReplyLimitMs, GetVersion, -1},
      {"1:wrong-cmd", kQueryReplyLimitMs, GetVersion, -1},
      {"1:oversize", kQueryReplyLimitMs, GetVersion, -1},
      {"20:refuse:7", kQueryReplyLimitMs, SetWired, 7},
      {"43:refuse:7", kQueryReplyLimitMs, SetWifiAddress, -1},
      {"100:refuse:9", kQueryReplyLimitMs, StartUpload, 9},
      {"1:delay:150", kQueryReplyLimitMs, GetVersion, 0},
      {"1:delay:5000", kShortReadLimitMs, GetVersion, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // A new simulator for each case, so no fault or changed setting carries over to the next one.
    SimProcess sim({"--no-announce", "--fault", c.fault});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    SimLink link(sim);
    ASSERT_TRUE(link.FoundBox());
    // Set only once the box is found, so the short limit cannot cut the search itself.
    link.Link().SetReadTimeLimitMs(c.readLimitMs);
    EXPECT_EQ(c.command(), c.expected);
    // Only the faulty command suffers; the box answers the others.
    link.Link().SetReadTimeLimitMs(kQueryReplyLimitMs);
    EXPECT_EQ(c.command == GetVersion ? SetWired() : GetVersion(), 0);
  }
}

TEST(InjectedFaultsE2e, FaultySettingsRepliesStillChangeTheBoxUnlessRefused) {
  struct Case {
    const char* fault;
    bool changed;
  };
  // A dropped or corrupt reply is lost after the box has applied the setting, so a failed result
  // does not prove that nothing changed; a refusal leaves the old address.
  const Case cases[] = {{"20:drop", true}, {"20:corrupt", true}, {"20:refuse:3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    SimProcess sim({"--no-announce", "--fault", c.fault});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    SimLink link(sim);
    ASSERT_TRUE(link.FoundBox());
    link.Link().SetReadTimeLimitMs(kShortReadLimitMs);
    EXPECT_NE(SetWired(), 0);
    EXPECT_EQ(sim.Box()["eth0"]["ip"] == "10.0.0.9", c.changed);
  }
}

// A 5000-byte file in chunks of 2048 bytes, and the routines that send it.
class Upload {
 public:
  Upload() : file_(5000) {
    // The bytes wrap at 256: 1, 2, ... 255, 0, 1 and so on.
    std::iota(file_.begin(), file_.end(), uint8_t{1});
    // The uint32_t start value keeps the sum from being cut to a byte; it comes to 629476.
    sum_ = std::accumulate(file_.begin(), file_.end(), uint32_t{0});
  }
  int32_t Start() { return cmd_upload_start(0, "fw.bin", 5000, static_cast<int32_t>(sum_)); }
  int32_t Chunk(int32_t offset) {
    // Offsets 0 and 2048 give full chunks, 4096 the last 904 bytes. The offset must stay below
    // 5000, or the length is no longer positive.
    const int32_t length = std::min<int32_t>(kUploadChunkSize, 5000 - offset);
    return cmd_upload_tran(0, offset, file_.data() + offset, length);
  }

 private:
  std::vector<uint8_t> file_;
  uint32_t sum_ = 0;
};

TEST(InjectedFaultsE2e, UnpluggedBoxFailsTheRestOfTheUpload) {
  // The replug time of an hour keeps the box away for the whole test, so the checks below cannot
  // race with its return.
  SimProcess sim({"--no-announce", "--fault", "101:unplug-after:2", "--replug-seconds", "3600"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  Upload upload;
  ASSERT_EQ(upload.Start(), 0);
  EXPECT_EQ(upload.Chunk(0), 0);
  EXPECT_EQ(upload.Chunk(2048), 0);
  EXPECT_EQ(upload.Chunk(4096), -1);
  EXPECT_EQ(cmd_upload_crc(0), -1);
  EXPECT_FALSE(sim.SocketPresent());
  EXPECT_EQ(sim.Box()["unplugs"], 1);
  EXPECT_EQ(sim.Box()["away"], "unplug");
  EXPECT_TRUE(sim.Box()["firmware"]["files"].empty());
}

TEST(InjectedFaultsE2e, UnpluggedBoxComesBackAndTakesAWholeUpload) {
  SimProcess sim({"--no-announce", "--fault", "101:unplug-after:2", "--replug-seconds", "0.2"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  Upload upload;
  ASSERT_EQ(upload.Start(), 0);
  ASSERT_EQ(upload.Chunk(0), 0);
  ASSERT_EQ(upload.Chunk(2048), 0);
  ASSERT_EQ(upload.Chunk(4096), -1);

  // The unplug count is part of the condition because a box not yet unplugged is also present and
  // not away.
  ASSERT_TRUE(SimProcess::WaitFor([&] {
    const auto box = sim.Box();
    return box["unplugs"] == 1 && box["away"].is_null() && box["present"] == true;
  }));
  // The link has to search again before the returned box can be used.
  link.Link().FindPrinter();
  ASSERT_TRUE(link.FoundBox());
  // The box forgot the unfinished upload; it counts chunks no further.
  ASSERT_EQ(upload.Start(), 0);
  for (int32_t offset = 0; offset < 5000; offset += kUploadChunkSize) {
    ASSERT_EQ(upload.Chunk(offset), 0);
  }
  EXPECT_EQ(cmd_upload_crc(0), 0);
  // One file, although the upload was started twice: the broken attempt left none.
  EXPECT_EQ(sim.Box()["firmware"]["files"].size(), 1u);
}

}  // namespace
}  // namespace qx740::e2e
