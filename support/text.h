#pragma once
// Text helpers shared by every window and by the command-line tool.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Number of occurrences of sSubStr in sParentStr, ASCII letters compared
// without regard to case; overlapping occurrences all count ("aa" in "aaaa"
// counts 3). An empty sSubStr or sParentStr counts 0.
int32_t GetSubStrCount(const QString& sSubStr, const QString& sParentStr);

// True for a text that ReadDottedAddress (support/dotted_address.h) reads
// as an address, taken in local 8-bit text.
bool IsLegalIP(const QString& sIP);

// The address a legal text stands for, as the box reads it; nothing for an
// illegal one.
std::optional<uint32_t> ReadLegalIP(const QString& sIP);

// Cuts sString at every exact occurrence of Token. n separators give n+1
// items; an empty Token gives the whole text as the one item.
QStringList StrToList(const QString& sString, const QString& Token);
