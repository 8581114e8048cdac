#pragma once
// Text between the programs' UTF-8 and the wide text of Windows' calls, and
// the system's wording of its error codes.

#include <string>

namespace qx740 {

std::wstring WideText(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);

// The system's message for a Windows error code, without its line break,
// and the code itself ("The system cannot find the file specified (2)").
std::string SystemMessage(unsigned long error);

}  // namespace qx740
