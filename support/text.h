#pragma once
// Text helpers shared by every window and by the command-line tool.

#include <QString>
#include <QStringList>
#include <cstdint>

// Number of occurrences of sSubStr in sParentStr, ASCII letters compared
// without regard to case; overlapping occurrences all count ("aa" in "aaaa"
// counts 3). An empty sSubStr or sParentStr counts 0.
int32_t GetSubStrCount(const QString& sSubStr, const QString& sParentStr);

// True for a dotted IPv4 address of exactly four parts, each in decimal,
// octal (leading 0) or hexadecimal (leading 0x), each at most 255;
// 255.255.255.255 is refused, as is anything after the fourth number.
bool IsLegalIP(const QString& sIP);

// Cuts sString at every exact occurrence of Token. n separators give n+1
// items; an empty Token gives the whole text as the one item.
QStringList StrToList(const QString& sString, const QString& Token);
