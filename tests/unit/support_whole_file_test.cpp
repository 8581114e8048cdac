// The one whole-file reader: what it reads, what it refuses without reading
// (and without waiting at the opening), and the rules of a private file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/whole_file.h"

namespace {

using qx740::ReadWholeFile;
using qx740::WholeFileProblem;
using qx740::WholeFileRules;

// The process id keeps test programs running side by side out of each other's folder. Tests in one
// process reuse the same path, so TearDown has to clear it for the next.
class WholeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("whole_file_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The temporary stream closes at the end of its statement, so the bytes are on file before
  // anyone reads them. The mode is set by chmod afterwards because the umask would trim it at
  // creation, and because a file of mode 0 must be written first.
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(WholeFileTest, ReadsUpToTheLimitAndNotAByteMore) {
  const WholeFileRules rules{10, false};
  // The old text shows that a read replaces what the buffer held and does not append to it.
  std::string bytes = "left over";
  EXPECT_TRUE(ReadWholeFile(Write("ten", "0123456789"), rules, bytes).Read());
  EXPECT_EQ(bytes, "0123456789");

  // The buffer still holds the ten bytes of the read before, so finding it empty shows that the
  // refusal cleared it.
  const auto eleven = ReadWholeFile(Write("eleven", "0123456789A"), rules, bytes);
  EXPECT_EQ(eleven.problem, WholeFileProblem::kTooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(qx740::WholeFileReason(eleven, rules.maxSize), "it is larger than 10 bytes");

  // An empty file is a successful read. Empty bytes alone do not mean failure; Read() tells the
  // two apart.
  EXPECT_TRUE(ReadWholeFile(Write("empty", ""), rules, bytes).Read());
  EXPECT_TRUE(bytes.empty());
}

// The name also selects what Make puts on disk and becomes the test's name, so it must match a
// branch there and hold only letters, digits or underscores.
struct RefusalCase {
  const char* name;
  bool privateFile;
  WholeFileProblem problem;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// The base is already a test fixture, so the parameter comes in through WithParamInterface, not
// through a second fixture class.
class WholeFileRefusalTest : public WholeFileTest, public testing::WithParamInterface<RefusalCase> {
 protected:
  // The thing the case names, made on disk.
  std::string Make(const std::string& name) {
    const std::string path = (dir_ / name).string();
    if (name == "Fifo") {
      EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (name == "Directory") std::filesystem::create_directory(path);
    // The device lies outside the test folder, so the path built above is not used.
    if (name == "EndlessDevice") return "/dev/zero";
    // The target is a regular file of mode 0600, so the link itself is the only ground for
    // refusal.
    if (name == "SymbolicLink") std::filesystem::create_symlink(Write("target", "x"), path);
    if (name == "ReadableByGroup") return Write(name, "x", 0640);
    if (name == "WritableByOthers") return Write(name, "x", 0602);
    return path;  // "Missing": nothing there
  }
};

// A FIFO with no writer would hold a blocking open for ever, and /dev/zero
// has no end: these cases returning at all shows neither is waited on.
TEST_P(WholeFileRefusalTest, RefusedWithoutReading) {
  const RefusalCase& c = GetParam();
  // The limit is 1 MiB and the regular files made here hold one byte, so size cannot be what
  // refuses them.
  const WholeFileRules rules{1 << 20, c.privateFile};
  // A byte vector is read into here, where the other tests use a string. It starts filled so that
  // clearing it shows.
  std::vector<uint8_t> bytes = {1, 2, 3};
  const auto result = ReadWholeFile(Make(c.name), rules, bytes);
  EXPECT_EQ(result.problem, c.problem);
  EXPECT_EQ(qx740::WholeFileReason(result, rules.maxSize), c.reason);
  // For private files only the problem and its reason are checked, not what is left in the buffer.
  if (!c.privateFile) {
    EXPECT_TRUE(bytes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFileRefusalTest,
    testing::Values(
        RefusalCase{"Missing", false, WholeFileProblem::kMissing, "No such file or directory"},
        RefusalCase{"Directory", false, WholeFileProblem::kDirectory, "it is a directory"},
        RefusalCase{"Fifo", false, WholeFileProblem::kNotRegular, "it is not a regular file"},
        RefusalCase{"EndlessDevice", false, WholeFileProblem::kNotRegular,
                    "it is not a regular file"},
        RefusalCase{"SymbolicLink", true, WholeFileProblem::kSymbolicLink,
                    "it is a symbolic link; give the file itself"},
        RefusalCase{"ReadableByGroup", true, WholeFileProblem::kOpenToOthers,
                    "it is readable by group or others (mode 0640); chmod 600 it"},
        RefusalCase{"WritableByOthers", true, WholeFileProblem::kOpenToOthers,
                    "it is open to group or others (mode 0602); chmod 600 it"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(WholeFileTest, APlainReadFollowsALinkAndGivesTheModeItFound) {
  const std::string target = Write("target", "through the link", 0644);
  const std::string link = (dir_ / "link").string();
  std::filesystem::create_symlink(target, link);
  std::string bytes;
  const auto result = ReadWholeFile(link, {100, false}, bytes);
  ASSERT_TRUE(result.Read());
  EXPECT_EQ(bytes, "through the link");
  // The mask leaves the permission bits alone, whatever file type bits the mode carries. 0644 is
  // the target's mode, not the link's.
  EXPECT_EQ(result.mode & 0777, 0644u);
  EXPECT_EQ(result.owner, geteuid());
}

// A secret must not be copied on its way in: it lands in one buffer sized
// for the largest file allowed, which the reader never grows.
TEST_F(WholeFileTest, APrivateFileIsReadIntoOneBufferThatNeverMoves) {
  std::string bytes;
  const auto result = ReadWholeFile(Write("secrets", "password = p4ss"), {4096, true}, bytes);
  ASSERT_TRUE(result.Read());
  EXPECT_EQ(bytes, "password = p4ss");
  // The file has 15 bytes, but the limit of 4096 sets the size: at least 4097, one more than the
  // limit.
  EXPECT_GE(bytes.capacity(), 4097u) << "the buffer was sized for the file, so it grew";
}

TEST_F(WholeFileTest, UnreadableFileGivesTheSystemsReason) {
  // Root passes over permission bits and would open even a file of mode 0.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::string bytes;
  const auto result = ReadWholeFile(Write("locked", "x", 0), {100, false}, bytes);
  EXPECT_EQ(result.problem, WholeFileProblem::kCannotOpen);
  EXPECT_EQ(qx740::WholeFileReason(result, 100), "Permission denied");
}

}  // namespace
