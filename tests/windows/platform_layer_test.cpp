// The Windows side of the platform layer: the whole-file reader's checks
// through the file's own security descriptor, the secret wipe and the
// error-report switch.

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <string>
#include <vector>

#include "support/no_core_dump.h"
#include "support/whole_file.h"
#include "support/windows/user_account.h"
#include "support/windows/wide_text.h"
#include "support/wipe_memory.h"
#include "temp_folder.h"

namespace qx740 {
namespace {

// Make records each path in made_, and TearDown deletes those files first, because
// RemoveDirectoryW removes only an empty folder.
class WholeFileOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempFolder(L"whole");
    ASSERT_NE(GetFileAttributesW(dir_.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  void TearDown() override {
    for (const std::wstring& file : made_)
      DeleteFileW(file.c_str());
    RemoveDirectoryW(dir_.c_str());
  }

  // A file of bytes with the access list sddl ("" for the folder's).
  std::string Make(const std::wstring& name, const std::string& bytes, const std::wstring& sddl) {
    const std::wstring path = dir_ + L"\\" + name;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // With an empty sddl the descriptor stays null, CreateFileW gets no attributes, and the file
    // takes its access list from the folder.
    if (!sddl.empty()) {
      EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0,
                                    descriptor ? &attributes : nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    // The file was opened with share mode 0, so nobody else could open it for reading until this
    // handle is closed.
    CloseHandle(file);
    // The conversion allocated the descriptor with LocalAlloc; it has to last until CreateFileW
    // has used it.
    if (descriptor) LocalFree(descriptor);
    made_.push_back(path);
    return Utf8Text(path);
  }

  static std::wstring Me() { return SidText(ProcessUserSid()); }

  std::wstring dir_;
  std::vector<std::wstring> made_;
};

TEST_F(WholeFileOnWindows, ReadsARegularFileWhole) {
  // The line ends are CR LF on purpose: a reader in text mode would turn them into LF and fail the
  // comparison.
  const std::string path = Make(L"plain.ini", "a=1\r\nb=2\r\n", L"");
  std::string bytes;
  const WholeFileResult read = ReadWholeFile(path, {.maxSize = 100}, bytes);
  EXPECT_TRUE(read.Read()) << WholeFileReason(read, 100);
  EXPECT_EQ(bytes, "a=1\r\nb=2\r\n");
}

TEST_F(WholeFileOnWindows, RefusesWhatIsNoRegularFileOrTooLarge) {
  // One byte above the limit of 100 used below, the smallest size that has to be refused.
  const std::string big = Make(L"big.bin", std::string(101, 'x'), L"");
  struct Row {
    std::string path;
    WholeFileProblem problem;
    std::string reason;
  };
  // Each reason is searched for as a part of the full text. For the missing file that is the
  // system's error number, 2 for file not found, since the words around it can depend on the
  // system's language.
  const std::vector<Row> rows = {
      {big, WholeFileProblem::kTooLarge, "it is larger than 100 bytes"},
      {Utf8Text(dir_), WholeFileProblem::kDirectory, "it is a directory"},
      {"NUL", WholeFileProblem::kNotRegular, "it is not a regular file"},
      {Utf8Text(dir_) + "\\missing.ini", WholeFileProblem::kMissing, "(2)"},
  };
  for (const Row& row : rows) {
    std::string bytes;
    const WholeFileResult read = ReadWholeFile(row.path, {.maxSize = 100}, bytes);
    EXPECT_EQ(read.problem, row.problem) << row.path;
    EXPECT_NE(WholeFileReason(read, 100).find(row.reason), std::string::npos)
        << row.path << ": " << WholeFileReason(read, 100);
    EXPECT_TRUE(bytes.empty()) << row.path;
  }
}

TEST_F(WholeFileOnWindows, APrivateFileMustBeKeptToItsOwner) {
  const std::wstring me = Me();
  ASSERT_FALSE(me.empty());
  // O: names the owner; D:P is an access list that takes over no entries from the folder. Its one
  // entry allows (A) full access (FA) to this user. The shared file below adds read access (FR)
  // for everyone (WD), and that entry alone makes the difference between the two results.
  const std::string own = Make(L"own.ini", "key=1", L"O:" + me + L"D:P(A;;FA;;;" + me + L")");
  const std::string shared =
      Make(L"shared.ini", "key=2", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;FR;;;WD)");

  std::string bytes;
  WholeFileResult read = ReadWholeFile(own, {.maxSize = 100, .privateFile = true}, bytes);
  EXPECT_TRUE(read.Read()) << WholeFileReason(read, 100);
  EXPECT_EQ(bytes, "key=1");

  read = ReadWholeFile(shared, {.maxSize = 100, .privateFile = true}, bytes);
  EXPECT_EQ(read.problem, WholeFileProblem::kOpenToOthers);
  EXPECT_EQ(WholeFileReason(read, 100), "it is open to group or others");
  // Not private: the same file is read.
  EXPECT_TRUE(ReadWholeFile(shared, {.maxSize = 100}, bytes).Read());
}

TEST(WipeMemory, OverwritesEveryByte) {
  // A fill other than zero, so that the zeros found afterwards can only come from the wipe.
  std::vector<uint8_t> secret(64, 0xA5);
  WipeMemory(secret.data(), secret.size());
  EXPECT_EQ(secret, std::vector<uint8_t>(64, 0));
  WipeMemory(nullptr, 10);  // nothing to wipe, nothing happens
}

TEST(KeepSecretsOutOfDumps, AskForNoErrorReportDialog) {
  KeepSecretsOutOfDumps();
  // Tests the one bit, as the error mode may hold others. The mode belongs to the process, so it
  // stays set for tests that run later in the same program.
  EXPECT_NE(GetErrorMode() & SEM_NOGPFAULTERRORBOX, 0u);
}

}  // namespace
}  // namespace qx740
