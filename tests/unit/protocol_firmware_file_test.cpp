// The one firmware-file loader: what it reads, and what it refuses without
// reading (and without waiting at the opening).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/firmware_file.h"

namespace {

using qx740::FirmwareFileProblem;

// Gives a test a scratch directory under the system's temporary path. Its name carries the process
// id, so test processes running side by side do not touch each other's files, and TearDown removes
// it with whatever the test left inside. The tests hand paths to LoadFirmwareBytes and check both
// the result and the output vector.
class FirmwareFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("firmware_file_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The stream is a temporary that dies at the end of its statement, so the file is flushed and
  // closed before the caller gets the path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(FirmwareFileTest, ReadsARegularFileWhole) {
  // Byte i holds i * 7 mod 256: 0, 7, 14, up to 252, then 3. The pattern repeats only after 256
  // bytes, so a lost or shifted piece shows in the comparison.
  std::vector<uint8_t> content(70000);
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<uint8_t>(i * 7);
  // Leftovers that the load must replace, not append to.
  std::vector<uint8_t> bytes = {9, 9};
  const auto result = qx740::LoadFirmwareBytes(Write("fw.bin", content), bytes);
  EXPECT_TRUE(result.Loaded());
  EXPECT_EQ(bytes, content);
}

// Zero bytes count as a successful load, not a refusal, and the old byte must still go.
TEST_F(FirmwareFileTest, EmptyFileIsLoadedEmpty) {
  std::vector<uint8_t> bytes = {1};
  EXPECT_TRUE(qx740::LoadFirmwareBytes(Write("empty.bin", {}), bytes).Loaded());
  EXPECT_TRUE(bytes.empty());
}

struct RefusalCase {
  // Picks what Make puts on disk and also ends the test's name, so it may hold only letters and
  // digits.
  const char* name;
  FirmwareFileProblem problem;
  const char* reason;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareFileRefusalTest : public FirmwareFileTest,
                                public testing::WithParamInterface<RefusalCase> {
 protected:
  // The thing the case names, made on disk.
  std::string Make(const std::string& name) {
    const std::string path = (dir_ / name).string();
    if (name == "Fifo") {
      // EXPECT, because ASSERT needs a function that returns void. Mode 0600 lets the owner open
      // the FIFO, so a refusal must come from its type.
      EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (name == "Directory") std::filesystem::create_directory(path);
    // Reading this device never reaches an end, so a loader that read first would not return.
    if (name == "EndlessDevice") return "/dev/zero";
    return path;  // "Missing": nothing there
  }
};

// A FIFO with no writer would hold a blocking open for ever: this case
// returning at all shows the open does not wait.
TEST_P(FirmwareFileRefusalTest, RefusedWithoutReading) {
  const RefusalCase& c = GetParam();
  std::vector<uint8_t> bytes = {1, 2, 3};
  const auto result = qx740::LoadFirmwareBytes(Make(c.name), bytes);
  EXPECT_EQ(result.problem, c.problem);
  EXPECT_EQ(result.reason, c.reason);
  // A refusal also empties the output, so the caller is not left with the three old bytes.
  EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareFileRefusalTest,
    testing::Values(
        RefusalCase{"Missing", FirmwareFileProblem::kCannotOpen, "No such file or directory"},
        RefusalCase{"Directory", FirmwareFileProblem::kDirectory, "it is a directory"},
        RefusalCase{"Fifo", FirmwareFileProblem::kNotRegular, "it is not a regular file"},
        RefusalCase{"EndlessDevice", FirmwareFileProblem::kNotRegular, "it is not a regular file"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareFileTest, UnreadableFileGivesTheSystemsReason) {
  // Permission bits do not stop root, so the open would succeed and the expectation below fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = Write("locked.bin", {1, 2, 3});
  // Mode 0 bars the owner too. TearDown can still delete the file, since that needs rights on the
  // directory, not on the file.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::vector<uint8_t> bytes;
  const auto result = qx740::LoadFirmwareBytes(path, bytes);
  EXPECT_EQ(result.problem, FirmwareFileProblem::kCannotOpen);
  EXPECT_EQ(result.reason, "Permission denied");
}

}  // namespace
