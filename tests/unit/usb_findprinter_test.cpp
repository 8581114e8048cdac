// Finding the box among the paths of the backends, and the link operations
// when it is absent, over fake backends put in place of the real ones.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "usb/backend.h"
#include "usb/usb_link.h"

namespace qx740 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A device that records what was written and answers reads from a script.
struct FakeDeviceState {
  // One entry for each Write call, so a test can see how the data was split into calls as well as
  // the bytes.
  std::vector<std::vector<uint8_t>> written;
  // Not used up by reading: each successful read starts again at its first byte.
  std::vector<uint8_t> reply;
  bool readSucceeds = true;
  int closes = 0;
};

// Keeps only a reference to its state, which belongs to the backend. A test can therefore look at
// what was written and closed after the link has dropped the handle, but the backend has to
// outlive the handle.
class FakeDevice : public DeviceHandle {
 public:
  explicit FakeDevice(FakeDeviceState& state) : state_(state) {}
  bool Write(const uint8_t* data, int32_t len, int) override {
    state_.written.emplace_back(data, data + len);
    return true;
  }
  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int) override {
    // Cleared before the failure exit, so a failed read reports zero bytes whatever the caller had
    // in got.
    got = 0;
    if (!state_.readSucceeds) return false;
    // Copies no more than the reply holds: a two-byte reply touches two bytes of buf, and the rest
    // keeps the caller's filler.
    got = std::min<uint32_t>(capacity, static_cast<uint32_t>(state_.reply.size()));
    if (got > 0) std::memcpy(buf, state_.reply.data(), got);
    return true;
  }
  void Close() override { ++state_.closes; }

 private:
  FakeDeviceState& state_;
};

// Lists fixed paths, owns those that start with its prefix, opens them onto
// a FakeDevice, and counts every call.
class FakeBackend : public Backend {
 public:
  FakeBackend(std::string prefix, std::vector<std::string> paths)
      : prefix_(std::move(prefix)), paths_(std::move(paths)) {}

  const char* Name() const override { return "fake"; }
  bool Enumerate(std::vector<std::string>& paths, const LogSink& log) override {
    ++enumerations;
    // A note stands for a condition the backend reports on each search while it lasts; the backend
    // itself does nothing about repeats.
    if (!note.empty() && log) log(note);
    // Appends, so paths listed by an earlier backend stay in front of these.
    paths.insert(paths.end(), paths_.begin(), paths_.end());
    return true;
  }
  bool Owns(const std::string& path) const override { return path.starts_with(prefix_); }
  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink&) override {
    opened.push_back(path);
    // Each opening gets a new handle onto the same state, so writes and closes add up across
    // openings.
    return std::make_unique<FakeDevice>(device);
  }

  // Changes what the next search finds, as plugging in or unplugging a box would.
  void SetPaths(std::vector<std::string> paths) { paths_ = std::move(paths); }

  int enumerations = 0;
  std::vector<std::string> opened;
  std::string note;
  FakeDeviceState device;

 private:
  std::string prefix_;
  std::vector<std::string> paths_;
};

// One search: what two backends list, and what isFindPrint and PrintAddr must be afterwards.
struct FindCase {
  const char* name;
  std::vector<std::string> realPaths;     // listed by the first backend
  std::vector<std::string> virtualPaths;  // listed by the second
  bool found;
  std::string printAddr;  // expected afterwards; "old" is what it held before
};

// Names the case in test listings.
void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbFindPrinterTest : public ::testing::TestWithParam<FindCase> {};

// Runs one search over two backends and checks the result. The match is on text anywhere in the
// path and is case-sensitive: a path beginning with neither backend's prefix is still found, while
// the upper-case form is not.
TEST_P(UsbFindPrinterTest, FirstPathWithSearchTextBecomesPrintAddr) {
  const FindCase& c = GetParam();
  FakeBackend real("usb#", c.realPaths);
  FakeBackend virt("virtual:", c.virtualPaths);
  // The order in this table is the search order, so a path from the first backend wins over one
  // from the second.
  ScopedBackendTable table({&real, &virt});

  UsbLink link;
  link.UseBoxIdentifiers();
  // Starts as found with an old path, so a search without a match has to clear the flag itself,
  // while the old path has to survive.
  link.USB.isFindPrint = true;
  link.USB.PrintAddr = "old";
  link.FindPrinter();

  EXPECT_EQ(link.USB.isFindPrint, c.found);
  EXPECT_EQ(link.USB.PrintAddr, c.printAddr);
  // Each backend is listed exactly once, even when the first has already supplied a match.
  EXPECT_EQ(real.enumerations, 1);
  EXPECT_EQ(virt.enumerations, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UsbFindPrinterTest,
    ::testing::Values(
        FindCase{
            "FirstMatchWins",
            {"usb#vid_046d&pid_c52b#1-2", "usb#vid_0525&pid_a4a8#1-3", "usb#vid_0525&pid_a4a8#1-4"},
            {},
            true,
            "usb#vid_0525&pid_a4a8#1-3"},
        FindCase{"RealDevicesBeforeVirtualBoxes",
                 {"usb#vid_0525&pid_a4a8#2-1"},
                 {"virtual:/run/boxes/usb#vid_0525&pid_a4a8#SIM0001"},
                 true,
                 "usb#vid_0525&pid_a4a8#2-1"},
        FindCase{"VirtualBoxWhenNoRealOne",
                 {"usb#vid_1d6b&pid_0002#1-0"},
                 {"virtual:/run/boxes/usb#vid_0525&pid_a4a8#SIM0001"},
                 true,
                 "virtual:/run/boxes/usb#vid_0525&pid_a4a8#SIM0001"},
        FindCase{"UpperCaseNotRecognised",
                 {"\\\\?\\usb#VID_0525&PID_A4A8#5&2f3c1a&0&1"},
                 {},
                 false,
                 "old"},
        FindCase{"SearchTextAnywhereInPath",
                 {"box-at-the-end:vid_0525&pid_a4a8"},
                 {},
                 true,
                 "box-at-the-end:vid_0525&pid_a4a8"},
        FindCase{"OtherProductOfSameVendor", {"usb#vid_0525&pid_a4a7#1-1"}, {}, false, "old"},
        FindCase{"NothingListed", {}, {}, false, "old"}),
    [](const auto& info) { return std::string(info.param.name); });

// Finds the box, lets it vanish, then tries each link operation. Opening, writing and reading
// fail, and the empty lists of opened paths and written frames show that no call got through to
// the backend.
TEST(UsbLinkAbsentBox, LinkOperationsFailWithoutTouchingAnyBackend) {
  FakeBackend real("usb#", {"usb#vid_0525&pid_a4a8#1-1"});
  ScopedBackendTable table({&real});
  UsbLink link;
  link.UseBoxIdentifiers();
  link.FindPrinter();
  ASSERT_TRUE(link.USB.isFindPrint);

  // Only the listing changes; the backend would still open the path if asked, so the failures
  // below come from the link's own state.
  real.SetPaths({});  // unplugged before the next tick
  link.FindPrinter();
  ASSERT_FALSE(link.USB.isFindPrint);
  // Losing the box clears the flag but keeps the last path, so isFindPrint is what tells whether
  // PrintAddr is current.
  EXPECT_EQ(link.USB.PrintAddr, "usb#vid_0525&pid_a4a8#1-1");

  const uint8_t frame[4] = {1, 2, 3, 4};
  uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint32_t len = 77;
  EXPECT_FALSE(link.OpenUsb());
  EXPECT_FALSE(link.WriteUSB(frame, sizeof frame));
  EXPECT_FALSE(link.ReadUSB(buf, len));
  // The failed read sets the length to 0 instead of leaving 77, and does not touch the buffer.
  EXPECT_EQ(len, 0u);
  EXPECT_THAT(buf, ::testing::Each(9));
  // Closing with nothing open counts as success, so callers may close without first asking whether
  // opening worked.
  EXPECT_TRUE(link.CloseUSB());
  EXPECT_THAT(real.opened, IsEmpty());
  EXPECT_THAT(real.device.written, IsEmpty());
}

TEST(UsbLinkExchange, ReadCountsOnlyWhatCameAndFailedReadCountsZero) {
  FakeBackend real("usb#", {"usb#vid_0525&pid_a4a8#1-1"});
  ScopedBackendTable table({&real});
  UsbLink link;
  link.UseBoxIdentifiers();
  link.FindPrinter();
  ASSERT_TRUE(link.OpenUsb());
  // The path goes to the backend exactly as the search listed it.
  EXPECT_THAT(real.opened, ElementsAre("usb#vid_0525&pid_a4a8#1-1"));

  const uint8_t frame[3] = {0xAA, 0x55, 0x01};
  EXPECT_TRUE(link.WriteUSB(frame, sizeof frame));
  ASSERT_EQ(real.device.written.size(), 1u);
  EXPECT_THAT(real.device.written[0], ElementsAre(0xAA, 0x55, 0x01));

  // Two bytes for a buffer of four: the length must come back as 2, and the two bytes behind it
  // must keep their 9.
  real.device.reply = {5, 6};
  uint8_t buf[4] = {9, 9, 9, 9};
  uint32_t len = 0;
  EXPECT_TRUE(link.ReadUSB(buf, len));
  EXPECT_EQ(len, 2u);
  EXPECT_THAT(buf, ElementsAre(5, 6, 9, 9));  // bytes beyond len untouched

  // The device read fails from here on. ReadUSB still returns true because the link is open, so a
  // caller learns of the failure from the length of 0.
  real.device.readSucceeds = false;
  len = 77;
  EXPECT_TRUE(link.ReadUSB(buf, len));  // the reply check is what fails
  EXPECT_EQ(len, 0u);

  EXPECT_TRUE(link.CloseUSB());
  // One opening, one close. After it the link refuses writes and reads, though the fake device
  // would still accept a write.
  EXPECT_EQ(real.device.closes, 1);
  EXPECT_FALSE(link.WriteUSB(frame, sizeof frame));
  EXPECT_FALSE(link.ReadUSB(buf, len));
}

// A note is logged when it first appears and not again while each search repeats it. The link
// compares with the previous search, so a search without the note makes it new again.
TEST(UsbLinkSearchNotes, LastingConditionIsLoggedOncePerAppearance) {
  FakeBackend virt("virtual:", {});
  ScopedBackendTable table({&virt});
  std::vector<std::string> log;
  UsbLink link;
  link.SetLogSink([&log](const std::string& line) { log.push_back(line); });

  virt.note = "directory unsafe";
  link.FindPrinter();
  link.FindPrinter();
  link.FindPrinter();
  // Three searches with the same note, one line in the log.
  EXPECT_THAT(log, ElementsAre("directory unsafe"));

  // A search without a note ends the condition, so the same text afterwards is logged a second
  // time.
  virt.note.clear();
  link.FindPrinter();
  virt.note = "directory unsafe";
  link.FindPrinter();
  // A different text is logged at once, without a quiet search in between.
  virt.note = "another reason";
  link.FindPrinter();
  EXPECT_THAT(log, ElementsAre("directory unsafe", "directory unsafe", "another reason"));
}

}  // namespace
}  // namespace qx740
