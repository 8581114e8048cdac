#pragma once
// The access-point list that the box returns for a WiFi scan: a header line,
// then one line per access point, each line ended by LF. A line's fields are
// separated by TAB and shown as text, never interpreted. LF and TAB are
// single bytes in every local 8-bit encoding (no multi-byte character holds
// one), so the list can be cut as bytes or as decoded text alike: the
// command-line tool cuts bytes, the wizard its decoded text.

#include <string_view>
#include <vector>

namespace qx740 {

// Field positions within one access-point line; fields after the SSID are
// ignored.
inline constexpr int kApFieldMac = 0;
inline constexpr int kApFieldChannel = 1;
inline constexpr int kApFieldSignal = 2;
inline constexpr int kApFieldEncryption = 3;
inline constexpr int kApFieldSsid = 4;
inline constexpr int kApLineMinFields = kApFieldSsid + 1;

// The access-point lines of a scan reply, in the order received. The header
// line and the text after the last LF (empty when every line ends with LF)
// are dropped; only LF separates lines, a CR stays part of its line. The
// lines are views into the reply.
std::vector<std::string_view> ParseApListLines(std::string_view reply);
std::vector<std::u16string_view> ParseApListLines(std::u16string_view reply);

// The fields of one access-point line, cut at every TAB.
std::vector<std::string_view> SplitApLine(std::string_view line);
std::vector<std::u16string_view> SplitApLine(std::u16string_view line);

// True when the line has all fields up to the SSID.
bool IsCompleteApLine(std::string_view line);
bool IsCompleteApLine(std::u16string_view line);

}  // namespace qx740
