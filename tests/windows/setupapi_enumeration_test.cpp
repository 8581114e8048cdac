// The device set-up interface as the link uses it, on the system the tests
// run on (wine has no USB printers): an empty class is no box and no
// message; a refused call is a failure with the call and the system's
// reason, never taken for the end of the list.

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <setupapi.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "usb/backend.h"
#include "usb/usb_link.h"
#include "usb/windows/device_interfaces.h"

namespace qx740 {
namespace {

constexpr DWORD kPresentInterfaces = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

TEST(SetupApiEnumeration, AnEmptyClassIsAnEmptyListAndNoFailure) {
  std::vector<std::string> paths{"kept"};
  std::string why;
  EXPECT_TRUE(ListInterfacePaths(kUsbPrinterInterfaceClass, kPresentInterfaces, paths, &why))
      << why;
  EXPECT_EQ(paths, std::vector<std::string>{"kept"});
  EXPECT_EQ(why, "");
}

// The record sizes of a 32-bit build (28 for the interface record) make a
// 64-bit system refuse every call with ERROR_INVALID_PARAMETER. Taken for
// "no more devices", that would hide every box without a word.
TEST(SetupApiEnumeration, ARefusedCallIsAFailureWithItsReason) {
  std::vector<std::string> paths;
  std::string why;
  EXPECT_FALSE(ListInterfacePaths(kUsbPrinterInterfaceClass, kPresentInterfaces, paths, &why, 28));
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(why.rfind("SetupDiEnumDeviceInterfaces failed: ", 0), 0u) << why;
  EXPECT_NE(why.find("(87)"), std::string::npos) << why;
}

TEST(SetupApiEnumeration, TheRecordSizesAreThoseOfThisBuild) {
  SP_DEVICE_INTERFACE_DATA data{};
  EXPECT_EQ(sizeof data, sizeof(void*) == 8 ? 32u : 28u);
  EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), sizeof(void*) == 8 ? 8u : 5u);
}

class NoBoxOnTheLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty folder of virtual boxes: only the device backend can find one.
    folder_ = test::MakeTempFolder(L"enum");
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.c_str());
  }
  void TearDown() override { RemoveDirectoryW(folder_.c_str()); }

  std::wstring folder_;
};

TEST_F(NoBoxOnTheLink, TheSearchFindsNoneAndSaysNothing) {
  std::vector<std::string> lines;
  std::vector<std::string> paths;
  EXPECT_TRUE(
      SetupApiBackend().Enumerate(paths, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_TRUE(paths.empty());

  UsbLink link;
  link.UseBoxIdentifiers();
  link.SetLogSink([&](const std::string& line) { lines.push_back(line); });
  link.FindPrinter();
  EXPECT_FALSE(link.USB.isFindPrint);
  EXPECT_EQ(link.USB.PrintAddr, "");
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST(SetupApiOpen, AMissingDeviceCannotBeOpened) {
  const std::string path =
      R"(\\?\usb#vid_0525&pid_a4a8#QX7400001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})";
  ASSERT_TRUE(SetupApiBackend().Owns(path));
  EXPECT_EQ(SetupApiBackend().Open(path, {}), nullptr);
  EXPECT_EQ(SetupApiBackend().Open("virtual:elsewhere", {}), nullptr);
}

}  // namespace
}  // namespace qx740
