#pragma once
// The access-point list that the box returns for a WiFi scan: a header line,
// then one line per access point, each line ended by LF. A line's fields are
// separated by TAB and shown as text, never interpreted.

#include <QString>
#include <QStringList>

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
// are dropped; only LF separates lines, a CR stays part of its line.
QStringList ParseApListLines(const QString& reply);

// The fields of one access-point line, cut at every TAB.
QStringList SplitApLine(const QString& line);

// True when the line has all fields up to the SSID.
bool IsCompleteApLine(const QString& line);

}  // namespace qx740
