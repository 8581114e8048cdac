// The link held for one operation: how often it opens and closes the box,
// when it lets the box go, and how a box that leaves is told, over a backend
// whose device is the box model.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "protocol/command.h"
#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "unit/usb_wire_box.h"
#include "usb/usb_link.h"

namespace qx740 {
namespace {

class UsbLinkHoldTest : public WireLinkTest<UsbLink> {
 protected:
  static int32_t Version() {
    ReplyTextBuffer info;
    return cmd_get_sysinfo(0, info);
  }
};

// What happens to the box at one exchange.
enum class Event { kAnswers, kSilent, kLeavesOnWrite, kLeavesOnRead, kRestart };

struct HoldCase {
  const char* name;
  bool held;
  std::vector<Event> events;
  int opens;           // device opens for all the exchanges
  bool openAfterLast;  // the box still open after the last exchange
  ExchangeOutcome lastOutcome;
};

class UsbLinkHoldCases : public UsbLinkHoldTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(UsbLinkHoldCases, OpensAndLetsGo) {
  const HoldCase& c = GetParam();
  std::optional<LinkHold> hold;
  if (c.held) hold.emplace();
  for (const Event event : c.events) {
    wire_.silentNext = event == Event::kSilent;
    wire_.leavesOnWrite = event == Event::kLeavesOnWrite;
    wire_.leavesOnRead = event == Event::kLeavesOnRead;
    if (event == Event::kRestart) {
      cmd_restart(0);
    } else {
      Version();
    }
  }
  EXPECT_EQ(wire_.opens, c.opens);
  EXPECT_EQ(link_.USB.hDevHandle != nullptr, c.openAfterLast);
  EXPECT_EQ(LastExchange().outcome, c.lastOutcome);
  hold.reset();
  // Once the operation is over nothing stays open.
  EXPECT_EQ(link_.USB.hDevHandle, nullptr);
  EXPECT_EQ(wire_.closes, wire_.opens);
}

using E = Event;
using O = ExchangeOutcome;
INSTANTIATE_TEST_SUITE_P(
    Exchanges, UsbLinkHoldCases,
    ::testing::Values(
        HoldCase{"UnheldOpensForEachExchange",
                 false,
                 {E::kAnswers, E::kAnswers, E::kAnswers},
                 3,
                 false,
                 O::kReplied},
        HoldCase{
            "HeldOpensOnce", true, {E::kAnswers, E::kAnswers, E::kAnswers}, 1, true, O::kReplied},
        HoldCase{"HeldSilentBoxIsLetGoThenOpenedAnew",
                 true,
                 {E::kAnswers, E::kSilent, E::kAnswers},
                 2,
                 true,
                 O::kReplied},
        HoldCase{
            "HeldSilentLastExchangeLetsGo", true, {E::kAnswers, E::kSilent}, 1, false, O::kNoReply},
        HoldCase{"HeldRestartLetsGo", true, {E::kAnswers, E::kRestart}, 1, false, O::kReplied},
        HoldCase{"HeldBoxLeavingBeforeTheWriteIsToldAsLeft",
                 true,
                 {E::kAnswers, E::kLeavesOnWrite},
                 1,
                 false,
                 O::kBoxLeft},
        HoldCase{"HeldBoxLeavingBeforeTheReplyIsToldAsLeft",
                 true,
                 {E::kAnswers, E::kLeavesOnRead},
                 1,
                 false,
                 O::kBoxLeft},
        HoldCase{"UnheldBoxLeavingIsToldAsLeft", false, {E::kLeavesOnRead}, 1, false, O::kBoxLeft}),
    [](const auto& info) { return std::string(info.param.name); });

// Three files, each a start, its chunks and a check: one open for all of them.
TEST_F(UsbLinkHoldTest, ThreeFileUploadOpensTheBoxOnce) {
  const std::vector<Bytes> files = {Bytes(5000, 1), Bytes(0), Bytes(2049, 3)};
  {
    const LinkHold hold;
    for (size_t i = 0; i < files.size(); ++i) {
      const Bytes& bytes = files[i];
      FileUpload upload("f" + std::to_string(i) + ".bin", static_cast<int32_t>(bytes.size()),
                        FileByteSum(bytes.data(), bytes.size()));
      upload.SetBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
      while (upload.Next() != FileUpload::Step::kDone)
        ASSERT_EQ(upload.RunStep(), 0);
      ASSERT_EQ(upload.Status(), UploadStatus::kUploaded);
    }
    EXPECT_EQ(wire_.closes, 0);
  }
  EXPECT_EQ(wire_.opens, 1);
  EXPECT_EQ(wire_.closes, 1);
  EXPECT_EQ(wire_.box.Firmware().Files().size(), 3u);
}

// Holds nest: the box is let go when the last one ends, not the first.
TEST_F(UsbLinkHoldTest, NestedHoldsLetGoAtTheLast) {
  auto outer = std::make_unique<LinkHold>();
  ASSERT_EQ(Version(), 0);
  {
    const LinkHold inner;
    ASSERT_EQ(Version(), 0);
  }
  EXPECT_NE(link_.USB.hDevHandle, nullptr);
  ASSERT_EQ(Version(), 0);
  outer.reset();
  EXPECT_EQ(link_.USB.hDevHandle, nullptr);
  EXPECT_EQ(wire_.opens, 1);
}

// A search that no longer finds the box lets the held device go at once,
// and the box found again afterwards is opened anew under the same hold.
TEST_F(UsbLinkHoldTest, SearchThatLosesTheBoxLetsItGo) {
  const LinkHold hold;
  ASSERT_EQ(Version(), 0);
  backend_.present = false;
  link_.FindPrinter();
  EXPECT_EQ(link_.USB.hDevHandle, nullptr);
  EXPECT_EQ(wire_.closes, 1);
  EXPECT_EQ(Version(), -1);
  EXPECT_EQ(LastExchange().outcome, ExchangeOutcome::kOpenFailed);

  backend_.present = true;
  link_.FindPrinter();
  ASSERT_EQ(Version(), 0);
  ASSERT_EQ(Version(), 0);
  EXPECT_EQ(wire_.opens, 2);
}

}  // namespace
}  // namespace qx740
