// A box's short name and display name come from the backend that made its
// path: the libusb backend's bus and ports, the virtual backend's box name,
// and a backend with a grammar of its own (as a new platform's is) without
// an edit anywhere else.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "usb/backend.h"
#include "usb/virtual_name.h"

namespace qx740 {
namespace {

struct NameCase {
  const char* label;
  std::string path;
  std::string shortName;  // "" when the path has none
  std::string displayName;
};

class BoxNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BoxNames, ComeFromTheBackendOfThePath) {
  const NameCase& c = GetParam();
  EXPECT_EQ(DeviceShortName(c.path), c.shortName);
  EXPECT_EQ(DeviceDisplayName(c.path), c.displayName);
}

#ifdef _WIN32
const std::string kBoxDir = R"(virtual:\\.\pipe\qx740-alice\)";
const std::string kRealBox =
    R"(\\?\usb#vid_0525&pid_a4a8#QX7400042#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})";

INSTANTIATE_TEST_SUITE_P(
    DefaultTable, BoxNames,
    ::testing::Values(
        // The part after the last '#' is the interface class, the same for
        // every box: the name is the instance before it.
        NameCase{"real_box", kRealBox, "QX7400042", "QX7400042"},
        NameCase{"real_box_made_up_instance",
                 R"(\\?\usb#vid_0525&pid_a4a8#6&2b1f&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})",
                 "6&2b1f&0&2", "6&2b1f&0&2"},
        NameCase{"virtual_box", kBoxDir + "usb#vid_0525&pid_a4a8#SIM0002", "SIM0002", "SIM0002"},
        NameCase{"hash_only_in_folder", R"(virtual:\\.\pipe\a#b\plain)", "",
                 R"(virtual:\\.\pipe\a#b\plain)"},
        NameCase{"virtual_without_entry", "virtual:", "", "virtual:"},
        // A Linux path is nobody's here.
        NameCase{"nobody_owns", "usb#vid_0525&pid_a4a8#1-1.4", "", "usb#vid_0525&pid_a4a8#1-1.4"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SetupApiSerialNumber, IsTheInstanceOnlyWhereWindowsTookTheDevicesOwn) {
  EXPECT_EQ(SetupApiBackend().SerialNumber(kRealBox), "QX7400042");
  EXPECT_EQ(SetupApiBackend().SerialNumber(
                R"(\\?\usb#vid_0525&pid_a4a8#6&2b1f&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})"),
            "");
}
#else
const std::string kBoxDir = "virtual:/run/user/1000/qx740/boxes/";

INSTANTIATE_TEST_SUITE_P(
    DefaultTable, BoxNames,
    ::testing::Values(
        NameCase{"real_box", "usb#vid_0525&pid_a4a8#1-1.4", "1-1.4", "1-1.4"},
        NameCase{"real_root_hub", "usb#vid_0525&pid_a4a8#2-0", "2-0", "2-0"},
        NameCase{"virtual_box", kBoxDir + "usb#vid_0525&pid_a4a8#SIM0002", "SIM0002", "SIM0002"},
        // A '#' in the folder is not the box's: the name is the entry's.
        NameCase{"hash_only_in_folder", "virtual:/tmp/a#b/plain", "", "virtual:/tmp/a#b/plain"},
        NameCase{"virtual_without_entry", "virtual:", "", "virtual:"},
        // No backend owns it: no short name, shown whole.
        NameCase{"nobody_owns", "elsewhere#SIM0001", "", "elsewhere#SIM0001"},
        // Not a libusb path (a bus must be a number): nobody's.
        NameCase{"bad_libusb_form", "usb#vid_0525&pid_a4a8#bus-1", "",
                 "usb#vid_0525&pid_a4a8#bus-1"}),
    [](const auto& info) { return std::string(info.param.label); });
#endif

TEST(VirtualBoxEntry, NamesTheBoxItServes) {
  const std::string entry = VirtualBoxEntry("SIM0007");
  EXPECT_EQ(entry, "usb#vid_0525&pid_a4a8#SIM0007");
  EXPECT_EQ(VirtualBoxName(entry), "SIM0007");
  EXPECT_EQ(VirtualBoxName("no-hash"), "");
  // The virtual backend's serial number is the same name, so a batch row
  // keyed by serial number and --device agree.
  EXPECT_EQ(VirtualBackend().SerialNumber(kBoxDir + entry), "SIM0007");
  EXPECT_EQ(VirtualBackend().SerialNumber("usb#vid_0525&pid_a4a8#1-1"), "");
}

// A backend whose paths end in the interface class, as a Windows device
// path does (\\?\usb#vid_0525&pid_a4a8#<instance>#{class}): the part after
// the last '#' is the same for every box, so it names the instance.
class ClassSuffixBackend : public Backend {
 public:
  const char* Name() const override { return "class-suffix"; }
  bool Enumerate(std::vector<std::string>&, const LogSink&) override { return true; }
  bool Owns(const std::string& path) const override { return path.starts_with(R"(\\?\)"); }
  std::unique_ptr<DeviceHandle> Open(const std::string&, const LogSink&) override {
    return nullptr;
  }
  std::string ShortName(const std::string& path) const override {
    const size_t last = path.rfind('#');
    const size_t before = last == std::string::npos ? last : path.rfind('#', last - 1);
    return before == std::string::npos ? std::string() : path.substr(before + 1, last - before - 1);
  }
};

TEST(BoxNamesOfANewBackend, AreItsOwn) {
  ClassSuffixBackend backend;
  const ScopedBackendTable table({&backend, &VirtualBackend()});
  const std::string path =
      R"(\\?\usb#vid_0525&pid_a4a8#5&1a2b3c&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})";
  EXPECT_EQ(DeviceShortName(path), "5&1a2b3c&0&1");
  EXPECT_EQ(DeviceDisplayName(path), "5&1a2b3c&0&1");
  // The other backends keep theirs.
  EXPECT_EQ(DeviceShortName(kBoxDir + VirtualBoxEntry("SIM0001")), "SIM0001");
  // A path of a backend left out of the table is nobody's.
  EXPECT_EQ(DeviceShortName("usb#vid_0525&pid_a4a8#1-1.4"), "");
}

}  // namespace
}  // namespace qx740
