#include <windows.h>

#include "support/no_core_dump.h"

namespace qx740 {

// A crash of the process is not offered to Windows Error Reporting with a
// dialog, and a report that is made all the same carries no heap, where the
// secrets are. WerSetFlags is looked up, not linked: a system without error
// reporting has none.
bool KeepSecretsOutOfDumps() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  constexpr DWORD kNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
  using SetFlags = HRESULT(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setFlags = reinterpret_cast<SetFlags>(
      reinterpret_cast<void*>(kernel == nullptr ? nullptr : GetProcAddress(kernel, "WerSetFlags")));
  return setFlags != nullptr && SUCCEEDED(setFlags(kNoHeap));
}

}  // namespace qx740
