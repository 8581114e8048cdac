#pragma once
// The account this process runs as, and whether an object's owner and
// access list keep it to that account: the Windows form of "the user's own
// and closed to group and others".

#include <windows.h>

#include <string>
#include <vector>

namespace qx740 {

// The process's user SID, as bytes; empty when it cannot be told.
std::vector<uint8_t> ProcessUserSid();

// The SID in its text form (S-1-5-21-...); empty when it cannot be told.
std::wstring SidText(const std::vector<uint8_t>& sid);

// True when the access list lets an account other than the owner, the
// user, the system or the administrators read or change the object. A
// missing list lets everybody in.
bool OpenToOthers(const ACL* dacl, PSID owner, PSID user);

}  // namespace qx740
