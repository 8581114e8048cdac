#include "usb/windows/virtual_pipes.h"

// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "support/windows/user_account.h"
#include "support/windows/wide_text.h"

namespace qx740 {

std::wstring VirtualPipeFolder() {
  wchar_t name[256 + 1];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetUserNameW(name, &size) || size <= 1) return {};
  return L"\\\\.\\pipe\\qx740-" + std::wstring(name, size - 1) + L"\\";
}

std::wstring VirtualEntryFolder() {
  wchar_t base[MAX_PATH];
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return {};
  return std::wstring(base, size) + L"\\qx740\\boxes\\";
}

bool EnsureVirtualEntryFolder(std::string* why) {
  const std::wstring folder = VirtualEntryFolder();
  if (folder.empty()) {
    if (why) *why = "LOCALAPPDATA is not set";
    return false;
  }
  // Each level in turn; one that is there already is fine.
  for (size_t end = folder.find(L'\\', 3); end != std::wstring::npos;
       end = folder.find(L'\\', end + 1)) {
    const std::wstring level = folder.substr(0, end);
    if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      if (why) *why = Utf8Text(level) + ": " + SystemMessage(GetLastError());
      return false;
    }
  }
  return true;
}

PSECURITY_DESCRIPTOR OwnerOnlyDescriptor() {
  const std::wstring user = SidText(ProcessUserSid());
  if (user.empty()) return nullptr;
  // Owner: the user. Protected access list: the user, all access.
  const std::wstring text = L"O:" + user + L"D:P(A;;GA;;;" + user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

bool PipeIsOwnOnly(HANDLE pipe) {
  std::vector<uint8_t> user = ProcessUserSid();
  if (user.empty()) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const PSID userSid = static_cast<PSID>(user.data());
  const bool own = owner != nullptr && EqualSid(owner, userSid);
  const bool closed = !OpenToOthers(dacl, owner, userSid);
  LocalFree(descriptor);
  return own && closed;
}

}  // namespace qx740
