/*
 * Opens a path once and answers every later question from that one handle, so the facts and the
 * bytes belong to the same object. The constructor settles outcome_; Facts and Read then use
 * handle_ and leave the system's error number in error_ when they fail. The destructor closes
 * whatever was opened.
 */
#include "support/opened_file.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>

#include <vector>

#include "support/windows/user_account.h"
#include "support/windows/wide_text.h"

namespace qx740 {
namespace {

HANDLE Handle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

OpenedFile::OpenedFile(const std::string& path, bool noFollow) {
  // Folders open too (backup semantics), so that one can be named as such.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // FILE_SHARE_DELETE is left out, so nobody can delete or rename the file while it is held open.
  // Others may still write to it.
  const HANDLE handle =
      CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = static_cast<int>(GetLastError());
    outcome_ = error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND
                   ? OpenOutcome::kMissing
                   : OpenOutcome::kFailed;
    return;
  }
  // Stored before the link check, so that the destructor closes the handle of a link too.
  handle_ = reinterpret_cast<intptr_t>(handle);
  outcome_ = OpenOutcome::kOpened;
  BY_HANDLE_FILE_INFORMATION info{};
  if (noFollow && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // With noFollow the handle is that of the link itself, not of its target. Every kind of
    // reparse point ends here, not symbolic links alone.
    outcome_ = OpenOutcome::kLink;
  }
}

OpenedFile::~OpenedFile() {
  // A failed open returns before handle_ is set; -1 is INVALID_HANDLE_VALUE as an integer.
  if (handle_ != -1) CloseHandle(Handle(handle_));
}

bool OpenedFile::Facts(FileFacts& facts) {
  const HANDLE handle = Handle(handle_);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    // Pipes and devices have no file information: they are no regular file.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      facts.kind = FileKind::kOther;
      return true;
    }
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
               : GetFileType(handle) == FILE_TYPE_DISK                 ? FileKind::kRegular
                                                                       : FileKind::kOther;
  // Widened before the shift, since a DWORD has only 32 bits: high 1 and low 5 give 4294967301.
  facts.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The owner and the list are pointers into the descriptor, which must therefore be freed only
  // after both have been compared. The call returns its error code itself, so GetLastError is not
  // asked.
  const DWORD got = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                    nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    error_ = static_cast<int>(got);
    return false;
  }
  // userSid points into this vector, which has to outlive the comparisons. When the account cannot
  // be told, it is empty and the file does not count as the user's own.
  std::vector<uint8_t> user = ProcessUserSid();
  PSID userSid = user.empty() ? nullptr : static_cast<PSID>(user.data());
  facts.ownedByUser = owner != nullptr && userSid != nullptr && EqualSid(owner, userSid);
  facts.openToOthers = OpenToOthers(dacl, owner, userSid);
  LocalFree(descriptor);
  return true;
}

int64_t OpenedFile::Read(void* buf, size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count: 4 GiB would be cut to 0 and look like the end of the file. One
  // call asks for at most 1 GiB, so a caller must go on reading until it gets 0.
  const DWORD ask = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
  if (!ReadFile(Handle(handle_), buf, ask, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed it is at its end, not in error.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    error_ = static_cast<int>(error);
    return -1;
  }
  return got;
}

std::string SystemErrorText(int error) {
  return SystemMessage(static_cast<unsigned long>(error));
}

std::string NotOwnReason(uint32_t) {
  return "it is not your own file";
}

std::string OpenToOthersReason(uint32_t) {
  return "it is open to group or others";
}

}  // namespace qx740
