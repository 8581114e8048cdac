/*
 * Finds the SID of the process's user and weighs an access list against it. SIDs are handed out as
 * byte vectors that own their memory, so a caller keeps the vector alive for as long as it uses a
 * PSID into it. Failures come back as empty values, except in the list check, where they count as
 * open.
 */
#include "support/windows/user_account.h"

#include <sddl.h>

namespace qx740 {

std::vector<uint8_t> ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This call is expected to fail: it only tells the size needed, which stays 0 if even that
  // cannot be told.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> user(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!ok) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* bytes = static_cast<const uint8_t*>(sid);
  // The SID lies inside the user buffer, which goes at the return, so its bytes are copied out.
  return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

std::wstring SidText(const std::vector<uint8_t>& sid) {
  if (sid.empty()) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<uint8_t*>(sid.data()), &text)) return {};
  std::wstring result(text);
  LocalFree(text);
  return result;
}

bool OpenToOthers(const ACL* dacl, PSID owner, PSID user) {
  // No list grants everybody everything, while a list without entries grants nothing: that one
  // passes the loop and gives false.
  if (dacl == nullptr) return true;
  // The right to change the list or the owner counts as well, as its holder can give himself the
  // rest.
  constexpr ACCESS_MASK kReachesData = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                       GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC |
                                       WRITE_OWNER;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An inherit-only entry applies to what is created below the object, not to the object itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kReachesData) == 0) continue;
    // SidStart is the first word of the SID, which runs on past the end of the struct.
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const bool trusted =
        (owner != nullptr && EqualSid(sid, owner)) || (user != nullptr && EqualSid(sid, user)) ||
        IsWellKnownSid(sid, WinLocalSystemSid) ||
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerSid);
    if (!trusted) return true;
  }
  return false;
}

}  // namespace qx740
