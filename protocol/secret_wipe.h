#pragma once
// Copies of a secret (the WiFi password, the app key) are overwritten as
// soon as they have served, so that they do not linger in freed memory or
// in a record on the stack. Every program and the command routines use
// these; none keeps a wipe of its own.

#include <cstddef>
#include <string>
#include <type_traits>

namespace qx740 {

// Overwrites size bytes with zero bytes, in a way the compiler keeps even
// when the memory is never read again.
void WipeBytes(void* bytes, size_t size);

// Overwrites the text's whole buffer, including what lies beyond its end
// from an earlier, longer content, then empties it.
void Wipe(std::string& text);

// Overwrites a record of fixed fields.
template <typename Record>
void WipeRecord(Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>, "a record of plain fields");
  WipeBytes(&record, sizeof record);
}

}  // namespace qx740
