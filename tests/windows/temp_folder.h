#pragma once
// A folder of the test's own under the temporary folder, named for what it
// holds and the process, so that tests running side by side never share one.

#include <windows.h>

#include <string>

namespace qx740::test {

inline std::wstring MakeTempFolder(const std::wstring& what) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"qx740-" + what + L"-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace qx740::test
