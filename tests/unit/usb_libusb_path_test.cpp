// The path text of real USB devices: what the search finds and what the
// open reads back.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "usb/linux/libusb_path.h"

namespace qx740 {
namespace {

struct PathCase {
  const char* name;
  UsbLocation location;
  std::string text;
};

// Names the case in test listings.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbLibusbPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(UsbLibusbPathTest, FormatsAndReadsBack) {
  const PathCase& c = GetParam();
  EXPECT_EQ(FormatLibusbPath(c.location), c.text);
  const std::optional<UsbLocation> parsed = ParseLibusbPath(c.text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, c.location);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, UsbLibusbPathTest,
    ::testing::Values(
        PathCase{"FirstPortOfBus1", {0x0525, 0xa4a8, 1, {1}}, "usb#vid_0525&pid_a4a8#1-1"},
        PathCase{"BehindTwoHubs", {0x0525, 0xa4a8, 3, {2, 4, 1}}, "usb#vid_0525&pid_a4a8#3-2.4.1"},
        PathCase{"HexInLowerCase", {0xABCD, 0x00EF, 255, {15}}, "usb#vid_abcd&pid_00ef#255-15"},
        PathCase{"RootHub", {0x1d6b, 0x0002, 2, {}}, "usb#vid_1d6b&pid_0002#2-0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbLibusbPathRejects, TextsOfOtherFormsAreNotLibusbPaths) {
  for (const char* text :
       {"usb#VID_0525&PID_A4A8#1-1",  // upper case
        "usb#vid_525&pid_a4a8#1-1",   // short id
        "usb#vid_0525&pid_a4a8#1",    // no port
        "usb#vid_0525&pid_a4a8#1-",   // empty port
        "usb#vid_0525&pid_a4a8#1-1.", "usb#vid_0525&pid_a4a8#1-1.0", "usb#vid_0525&pid_a4a8#1-0.1",
        "usb#vid_0525&pid_a4a8#256-1", "usb#vid_0525&pid_a4a8#1-1x",
        "virtual:/run/qx740/boxes/usb#vid_0525&pid_a4a8#SIM0001", ""}) {
    EXPECT_FALSE(ParseLibusbPath(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qx740
