// The Windows virtual backend's guard: it lists the boxes of the user's
// entry folder, opens only pipes in the user's own namespace, and only
// those whose owner is the user and that admit nobody else, so that a pipe
// of the same name planted by another account gets no request.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/windows/wide_text.h"
#include "temp_folder.h"
#include "usb/backend.h"
#include "usb/virtual_name.h"
#include "usb/windows/virtual_pipes.h"

namespace qx740 {
namespace {

class VirtualPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test::MakeTempFolder(L"pipes");
    SetEnvironmentVariableW(L"LOCALAPPDATA", base_.c_str());
    std::string why;
    ASSERT_TRUE(EnsureVirtualEntryFolder(&why)) << why;
  }
  void TearDown() override {
    for (HANDLE handle : handles_)
      CloseHandle(handle);
  }

  // Serves nothing: a pipe named for the box, with the descriptor given
  // (nullptr: the system's default), and its entry. Pipe names are one
  // namespace for the whole machine, so the boxes planted here have names
  // that no pipe box of another test, running at the same time, serves.
  std::string Plant(const std::string& box, PSECURITY_DESCRIPTOR descriptor) {
    const std::wstring entry = WideText(VirtualBoxEntry(box));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE pipe = CreateNamedPipeW((VirtualPipeFolder() + entry).c_str(),
                                         PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096,
                                         0, descriptor ? &attributes : nullptr);
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
    handles_.push_back(pipe);
    const HANDLE mark =
        CreateFileW((VirtualEntryFolder() + entry).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(mark, INVALID_HANDLE_VALUE);
    handles_.push_back(mark);
    return kVirtualPathPrefix + Utf8Text(VirtualPipeFolder()) + VirtualBoxEntry(box);
  }

  std::wstring base_;
  std::vector<HANDLE> handles_;
};

TEST_F(VirtualPipes, ListsTheBoxesOfTheEntryFolderInOrder) {
  PSECURITY_DESCRIPTOR own = OwnerOnlyDescriptor();
  ASSERT_NE(own, nullptr);
  const std::string second = Plant("PLANT002", own);
  const std::string first = Plant("PLANT001", own);
  LocalFree(own);
  std::vector<std::string> paths;
  EXPECT_TRUE(VirtualBackend().Enumerate(paths, {}));
  EXPECT_EQ(paths, (std::vector<std::string>{first, second}));
  EXPECT_EQ(DeviceShortName(first), "PLANT001");
  EXPECT_EQ(VirtualBackend().SerialNumber(second), "PLANT002");
}

TEST_F(VirtualPipes, OpensTheUsersOwnPipe) {
  PSECURITY_DESCRIPTOR own = OwnerOnlyDescriptor();
  ASSERT_NE(own, nullptr);
  const std::string path = Plant("PLANT003", own);
  LocalFree(own);
  EXPECT_NE(VirtualBackend().Open(path, {}), nullptr);
}

TEST_F(VirtualPipes, RefusesAPipeThatAdmitsOthers) {
  const std::string path = Plant("PLANT004", nullptr);
  std::vector<std::string> lines;
  EXPECT_EQ(VirtualBackend().Open(path, [&](const std::string& line) { lines.push_back(line); }),
            nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("is not the user's own"), std::string::npos) << lines[0];
}

TEST_F(VirtualPipes, OpensNothingOutsideTheUsersNamespace) {
  PSECURITY_DESCRIPTOR own = OwnerOnlyDescriptor();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, own, FALSE};
  const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\elsewhere\\usb#vid_0525&pid_a4a8#PLANT005",
                                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE,
                                       1, 4096, 4096, 0, &attributes);
  LocalFree(own);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  handles_.push_back(pipe);
  EXPECT_EQ(
      VirtualBackend().Open(R"(virtual:\\.\pipe\elsewhere\usb#vid_0525&pid_a4a8#PLANT005)", {}),
      nullptr);
}

TEST_F(VirtualPipes, NoEntryFolderIsNoBoxAndNoFailure) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", (base_ + L"\\nowhere").c_str());
  std::vector<std::string> paths;
  std::vector<std::string> lines;
  EXPECT_TRUE(
      VirtualBackend().Enumerate(paths, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_TRUE(paths.empty());
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace qx740
