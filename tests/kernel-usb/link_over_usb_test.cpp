// The command routines over the kernel's USB link within one process, inside
// a usb-guest machine: after a reply that the link could not take as one
// whole frame (too long, exactly 4096 bytes with its zero-length packet, or
// too late), the next command of the same process gets its own reply, and
// so does the one after it; and a held upload of several files opens and
// claims the box once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/sim_process.h"
#include "kernel-usb/counting_libusb.h"
#include "kernel-usb/guest_box.h"
#include "protocol/command.h"
#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "usb/backend.h"
#include "usb/usb_link.h"

namespace qx740::kernel_usb {
namespace {

using e2e::SimProcess;

constexpr const char* kVersion = "QX740 V3.1.4 in-process";
constexpr const char* kPrinter = "MFG:ACME;MDL:Inkmaster 741;CLS:PRINTER;";

struct AwkwardReply {
  const char* name;
  std::string fault;    // on the version query
  int firstLimitMs;     // the version query's read limit
  int32_t firstResult;  // of the version query that meets it
};

// Longer than a late reply's delay: the box answers the next request only
// after it has sent the late reply.
constexpr int kNextLimitMs = 5000;

void PrintTo(const AwkwardReply& c, std::ostream* out) {
  *out << c.name;
}

class LinkOverUsb : public ::testing::TestWithParam<AwkwardReply> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InGuest()) << "runs inside usb-guest only (QX740_GADGET_UDC is not set)";
    // This process keeps usblp detached once it has opened the box, so
    // only the box itself is waited for.
    ASSERT_TRUE(PlugAndSettle(/*withDriver=*/false)) << "the box is not on the link";
  }
  void TearDown() override { SetCommandLink(nullptr); }
};

TEST_P(LinkOverUsb, NextCommandsGetTheirOwnReplies) {
  const AwkwardReply& c = GetParam();
  SimProcess sim(GadgetSimArgs({"--version-text", kVersion, "--printer", kPrinter, "--no-announce",
                                "--fault", "1:" + c.fault}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  UsbLink link;
  link.UseBoxIdentifiers();
  link.FindPrinter();
  ASSERT_TRUE(link.USB.isFindPrint);
  ASSERT_EQ(link.USB.PrintAddr, ExpectedUsbPath());
  link.SetReadTimeLimitMs(c.firstLimitMs);
  SetCommandLink(&link);

  ReplyTextBuffer version;
  EXPECT_EQ(cmd_get_sysinfo(0, version), c.firstResult);
  if (c.firstResult == 0) {
    EXPECT_EQ(version.UpToFirstZero(), kVersion);
  }
  link.SetReadTimeLimitMs(kNextLimitMs);

  for (int query = 1; query <= 2; ++query) {
    int32_t count = 0;
    ReplyTextBuffer printer;
    EXPECT_EQ(cmd_get_usbinfo(0, count, printer), 0) << "query " << query;
    EXPECT_EQ(printer.UpToFirstZero(), kPrinter) << "query " << query;
  }
  TMQTT mqtt{};
  EXPECT_EQ(cmd_mqtt_get_par(0, mqtt), 0) << "a third command after the leftover";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkOverUsb,
    ::testing::Values(AwkwardReply{"oversize", "oversize", 3000, -1},
                      AwkwardReply{"reply_of_6000_bytes", "size:6000", 3000, -1},
                      AwkwardReply{"reply_of_4096_bytes", "size:4096", 3000, 0},
                      AwkwardReply{"late_reply", "delay:3500", 1500, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeldLinkOverUsb, UploadOfThreeFilesOpensAndClaimsTheBoxOnce) {
  ASSERT_TRUE(InGuest()) << "runs inside usb-guest only (QX740_GADGET_UDC is not set)";
  ASSERT_TRUE(PlugAndSettle(/*withDriver=*/false)) << "the box is not on the link";
  SimProcess sim(GadgetSimArgs({"--no-announce"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  CountingLibusb counting;
  const ScopedBackendTable table({&counting});
  UsbLink link;
  link.UseBoxIdentifiers();
  link.FindPrinter();
  ASSERT_EQ(link.USB.PrintAddr, ExpectedUsbPath());
  SetCommandLink(&link);
  // 5000 bytes end in a short chunk, 4096 in two whole ones, 512 on a packet.
  const std::vector<std::vector<uint8_t>> files = {
      std::vector<uint8_t>(5000, 1), std::vector<uint8_t>(4096, 2), std::vector<uint8_t>(512, 3)};
  {
    const LinkHold hold;
    for (size_t i = 0; i < files.size(); ++i) {
      const auto& bytes = files[i];
      FileUpload upload("f" + std::to_string(i) + ".bin", static_cast<int32_t>(bytes.size()),
                        FileByteSum(bytes.data(), bytes.size()));
      upload.SetBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
      while (upload.Next() != FileUpload::Step::kDone)
        EXPECT_EQ(upload.RunStep(), 0) << "file " << i;
      EXPECT_EQ(upload.Status(), UploadStatus::kUploaded) << "file " << i;
    }
  }
  SetCommandLink(nullptr);
  EXPECT_EQ(counting.opens, 1);
  EXPECT_EQ(link.USB.hDevHandle, nullptr);
  const auto kept = sim.Box()["firmware"]["files"];
  ASSERT_EQ(kept.size(), 3u);
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(kept[i]["size"], files[i].size());
}

}  // namespace
}  // namespace qx740::kernel_usb
