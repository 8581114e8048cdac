/*
 * Converts text in two passes, one to measure and one to fill, and words error codes with the same
 * conversion. A conversion that fails gives an empty string, not an error.
 */
#include "support/windows/wide_text.h"

#include <windows.h>

namespace qx740 {

std::wstring WideText(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The length is passed, so no terminator is counted: the two bytes of "é" give size 1. Empty
  // text returned earlier because the call refuses a length of 0.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  }
  return wide;
}

std::string Utf8Text(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  return utf8;
}

std::string SystemMessage(unsigned long error) {
  wchar_t* text = nullptr;
  // The system allocates the text and writes its address into text, hence the cast and the
  // LocalFree. Inserts are ignored because there are no arguments to fill a %1 in a message.
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = size > 0 && text != nullptr ? std::wstring(text, size) : std::wstring();
  LocalFree(text);
  // "Access is denied." with its line break becomes "Access is denied", so that the code can
  // follow: "Access is denied (5)". A code without a message gives "Windows error (N)".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L'.' || message.back() == L' ')) {
    message.pop_back();
  }
  const std::string code = "(" + std::to_string(error) + ")";
  return message.empty() ? "Windows error " + code : Utf8Text(message) + " " + code;
}

}  // namespace qx740
