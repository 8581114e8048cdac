// The libusb backend against a box on an emulated USB bus (umockdev): the
// real libusb code finds it, opens it, and moves frames over its bulk
// endpoints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulated_printer.h"
#include "protocol/command.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "sim/model/box_model.h"
#include "tests/common/frame_bytes.h"
#include "usb/backend.h"
#include "usb/usb_link.h"

namespace qx740 {
namespace {

using testing::Bytes;
using ::testing::ElementsAre;
using testing::EmulatedPrinter;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Read limit for these tests: libusb spins while it waits on an emulated
// device node, so waits are kept short.
constexpr int kShortReadLimitMs = 300;

Bytes Request(uint16_t cmd, size_t payloadSize) {
  Bytes payload(payloadSize);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i * 13 + 1);
  return qx740::test::FrameOf(cmd, payload);
}

class LibusbBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<EmulatedPrinter>(
        QX740_PRINTER_UMOCKDEV, [this](const Bytes& out) { return respond_(out); });
    ASSERT_TRUE(printer_->InMockEnvironment()) << "run under umockdev-wrapper";
    ASSERT_EQ(printer_->SetupError(), "");
    link_.UseBoxIdentifiers();
    link_.SetReadTimeLimitMs(kShortReadLimitMs);
    link_.SetLogSink([this](const std::string& line) { log_.push_back(line); });
    link_.SetDetailSink([this](const std::string& line) { details_.push_back(line); });
  }

  // One exchange over the link: the reply as read (empty when nothing came).
  Bytes Exchange(const Bytes& request) {
    EXPECT_TRUE(link_.OpenUsb());
    EXPECT_TRUE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
    uint8_t buf[COM_MAX_BUF_SIZE] = {};
    uint32_t len = 0;
    EXPECT_TRUE(link_.ReadUSB(buf, len));
    EXPECT_TRUE(link_.CloseUSB());
    return Bytes(buf, buf + len);
  }

  BoxModel box_;
  testing::Responder respond_ = [this](const Bytes& out) {
    return box_.Handle(out.data(), out.size());
  };
  std::unique_ptr<EmulatedPrinter> printer_;
  ScopedBackendTable table_{{&LibusbBackend()}};
  UsbLink link_;
  std::vector<std::string> log_;
  std::vector<std::string> details_;
};

// A valid reply to cmd that is exactly size bytes long.
Bytes ReplyOfSize(uint16_t cmd, size_t size) {
  Bytes payload(size - 16, 'v');
  Bytes frame(size);
  BuildFrame(frame.data(), cmd, 0, payload.data(), static_cast<int32_t>(payload.size()));
  return frame;
}

int32_t CheckAs(uint16_t cmd, const Bytes& reply) {
  return cmd_check_result(cmd, reply.data(), static_cast<int32_t>(reply.size()));
}

TEST_F(LibusbBackendTest, SearchListsTheBoxUnderItsBusAndPort) {
  std::vector<std::string> paths;
  EXPECT_TRUE(TUSBHelper().SearchDevice(paths));
  // The emulated bus holds its root hub and the box.
  EXPECT_THAT(paths, UnorderedElementsAre("usb#vid_1d6b&pid_0002#1-0", EmulatedPrinter::kLinkPath));
  link_.FindPrinter();
  EXPECT_TRUE(link_.USB.isFindPrint);
  EXPECT_EQ(link_.USB.PrintAddr, EmulatedPrinter::kLinkPath);
}

TEST_F(LibusbBackendTest, FramesTravelWholeBothWays) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  // The version request, and the largest request a command can build.
  const std::vector<Bytes> requests = {Request(1, 0), Request(0x7777, kMaxRequestPayload)};
  for (const Bytes& request : requests) {
    const std::optional<Bytes> expected = BoxModel().Handle(request.data(), request.size());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(Exchange(request), *expected) << "command " << int{request[2]};
  }
  EXPECT_EQ(printer_->OutTransfers(), requests);
  EXPECT_THAT(log_, IsEmpty());
}

// A write that ends on a full 512-byte packet reaches the box only when a
// zero-length packet follows it; any other write needs none.
TEST_F(LibusbBackendTest, WriteEndingOnAFullPacketIsClosedByAZeroLengthPacket) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  struct Case {
    size_t frameSize;
    int zeroLengthPackets;
  };
  // 512 is the last upload chunk frame of a 492-byte file; 10240 the largest request.
  const Case cases[] = {{512, 1}, {1024, 1}, {2560, 1}, {10240, 1}, {511, 0}, {513, 0}, {2068, 0}};
  for (const Case& c : cases) {
    const int before = printer_->ZeroLengthPackets();
    const Bytes request = Request(0x7777, c.frameSize - 16);
    const std::optional<Bytes> expected = BoxModel().Handle(request.data(), request.size());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(Exchange(request), *expected) << c.frameSize << "-byte request";
    EXPECT_EQ(printer_->OutTransfers().back(), request) << c.frameSize;
    EXPECT_EQ(printer_->ZeroLengthPackets() - before, c.zeroLengthPackets) << c.frameSize;
  }
}

// Bytes an earlier program left unread (the tail of a long reply, a late
// reply) are drained before the first exchange, not taken for its reply.
TEST_F(LibusbBackendTest, BytesLeftBeforeTheFirstExchangeAreDrained) {
  printer_->QueueReply(Bytes(1904, 0x5a));
  printer_->QueueReply(ReplyOfSize(1, 40));
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  EXPECT_EQ(CheckAs(2, Exchange(Request(2, 0))), 0);
  EXPECT_EQ(printer_->QueuedReplyBytes(), 0u);
  EXPECT_THAT(details_, ElementsAre(::testing::HasSubstr("dropped 1944 stale bytes")));
}

// Whatever a failed exchange leaves in the box never reaches the next one:
// the rest of a reply longer than one read, a reply that came too late.
TEST_F(LibusbBackendTest, LeftoversOfAFailedExchangeDoNotReachTheNext) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  respond_ = [](const Bytes&) { return ReplyOfSize(1, 6000); };
  const Bytes cut = Exchange(Request(1, 0));
  EXPECT_EQ(cut.size(), 4096u);
  EXPECT_EQ(CheckAs(1, cut), -1);
  EXPECT_EQ(printer_->QueuedReplyBytes(), 0u);

  respond_ = [](const Bytes&) { return std::nullopt; };
  EXPECT_THAT(Exchange(Request(1, 0)), IsEmpty());
  printer_->QueueReply(ReplyOfSize(1, 32));  // the late reply to it

  respond_ = [this](const Bytes& out) { return box_.Handle(out.data(), out.size()); };
  EXPECT_EQ(CheckAs(2, Exchange(Request(2, 0))), 0);
  EXPECT_EQ(CheckAs(1, Exchange(Request(1, 0))), 0);
}

// A reply that fills the read exactly is whole; the zero-length packet the
// box sends behind it belongs to it and is taken at once, without a drain.
TEST_F(LibusbBackendTest, ReplyOfExactlyOneReadIsWholeAndLeavesNothing) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  respond_ = [](const Bytes&) { return ReplyOfSize(1, 4096); };
  EXPECT_EQ(Exchange(Request(1, 0)), ReplyOfSize(1, 4096));
  respond_ = [this](const Bytes& out) { return box_.Handle(out.data(), out.size()); };
  EXPECT_EQ(CheckAs(2, Exchange(Request(2, 0))), 0);
  EXPECT_THAT(details_, IsEmpty());
}

// A late reply to an earlier request that arrives while the link waits is
// dropped, and the link goes on waiting for its own.
TEST_F(LibusbBackendTest, LateReplyToAnotherCommandIsDroppedWhileWaiting) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  EXPECT_EQ(CheckAs(1, Exchange(Request(1, 0))), 0);
  printer_->QueueReply(ReplyOfSize(3, 16));
  EXPECT_EQ(CheckAs(2, Exchange(Request(2, 0))), 0);
  EXPECT_THAT(details_, ElementsAre(::testing::HasSubstr("late replies")));
}

TEST_F(LibusbBackendTest, BoundPrinterDriverIsDetachedOnceThenLeftAlone) {
  printer_->SetKernelDriverBound(true);
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  const Bytes request = Request(1, 0);
  for (int exchange = 0; exchange < 2; ++exchange) {
    const Bytes reply = Exchange(request);
    EXPECT_EQ(cmd_check_result(1, reply.data(), static_cast<int32_t>(reply.size())), 0);
  }
  EXPECT_EQ(printer_->DriverDisconnects(), 1);
}

TEST_F(LibusbBackendTest, SilentBoxTimesOutAndTheNextExchangeStillWorks) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  respond_ = [](const Bytes&) { return std::nullopt; };
  ASSERT_TRUE(link_.OpenUsb());
  const Bytes request = Request(1, 0);
  ASSERT_TRUE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
  uint8_t buf[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  uint32_t len = 99;
  EXPECT_TRUE(link_.ReadUSB(buf, len));
  EXPECT_EQ(len, 0u);
  EXPECT_THAT(buf, ::testing::Each(7));
  EXPECT_TRUE(link_.CloseUSB());

  respond_ = [this](const Bytes& out) { return box_.Handle(out.data(), out.size()); };
  const Bytes reply = Exchange(request);
  EXPECT_EQ(cmd_check_result(1, reply.data(), static_cast<int32_t>(reply.size())), 0);
}

TEST_F(LibusbBackendTest, BoxUnpluggedAfterTheSearchCannotBeOpened) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  printer_->Unplug();
  EXPECT_FALSE(link_.OpenUsb());
  const Bytes request = Request(1, 0);
  EXPECT_FALSE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
  EXPECT_THAT(log_, IsEmpty());  // a vanished box is no permission problem
  EXPECT_THAT(printer_->OutTransfers(), IsEmpty());
}

// Sends a whole file through the command routines; the upload's status.
UploadStatus UploadWhole(const std::string& name, const Bytes& bytes) {
  FileUpload upload(name, static_cast<int32_t>(bytes.size()),
                    FileByteSum(bytes.data(), bytes.size()));
  upload.SetBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  while (upload.Next() != FileUpload::Step::kDone)
    upload.RunStep();
  return upload.Status();
}

// Registers the test's link for the command routines while it lives.
class CommandLinkScope {
 public:
  explicit CommandLinkScope(Link& link) { SetCommandLink(&link); }
  ~CommandLinkScope() { SetCommandLink(nullptr); }
  CommandLinkScope(const CommandLinkScope&) = delete;
  CommandLinkScope& operator=(const CommandLinkScope&) = delete;
};

// Three files (5000, 0 and 2049 bytes: 5, 2 and 4 exchanges): held, the
// interface is claimed once for the whole upload; unheld, once per exchange.
TEST_F(LibusbBackendTest, HeldUploadOfThreeFilesClaimsTheBoxOnce) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  const CommandLinkScope scope(link_);
  const std::vector<Bytes> files = {Bytes(5000, 1), Bytes(), Bytes(2049, 3)};
  struct Case {
    bool held;
    int claims;
  };
  for (const Case c : {Case{true, 1}, Case{false, 11}}) {
    const int before = printer_->Claims();
    {
      std::optional<LinkHold> hold;
      if (c.held) hold.emplace();
      for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(UploadWhole("f" + std::to_string(i) + ".bin", files[i]), UploadStatus::kUploaded);
    }
    EXPECT_EQ(printer_->Claims() - before, c.claims) << (c.held ? "held" : "unheld");
    EXPECT_EQ(link_.USB.hDevHandle, nullptr);
  }
  EXPECT_EQ(box_.Firmware().Files().size(), 6u);
}

// The box leaves the bus between two chunks of a held upload: the chunk is
// told as a box that left (not a time-out), the hold lets the device go,
// and the box that comes back is found and opened anew under the same hold.
TEST_F(LibusbBackendTest, UnplugDuringAHeldUploadLetsGoAndTheBoxIsFoundAgain) {
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  const CommandLinkScope scope(link_);
  const LinkHold hold;
  const Bytes bytes(10000, 7);
  FileUpload upload("fw.bin", static_cast<int32_t>(bytes.size()),
                    FileByteSum(bytes.data(), bytes.size()));
  upload.SetBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  for (int step = 0; step < 3; ++step)
    ASSERT_EQ(upload.RunStep(), 0);  // the start and two chunks
  EXPECT_EQ(printer_->Claims(), 1);

  printer_->Unplug();
  EXPECT_EQ(upload.RunStep(), -1);
  EXPECT_EQ(LastExchange().outcome, ExchangeOutcome::kBoxLeft);
  EXPECT_EQ(link_.USB.hDevHandle, nullptr);
  EXPECT_EQ(upload.RunStep(), -1);  // the check: the box cannot be opened
  EXPECT_TRUE(LastExchangeLostTheBox());
  EXPECT_EQ(upload.Status(), UploadStatus::kCheckFailed);

  ASSERT_EQ(printer_->Replug(), "");
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  EXPECT_EQ(UploadWhole("fw.bin", bytes), UploadStatus::kUploaded);
  EXPECT_EQ(printer_->Claims(), 2);
  EXPECT_NE(link_.USB.hDevHandle, nullptr);  // held still, on the new device
}

}  // namespace
}  // namespace qx740
