#pragma once
// The system's 8-bit code page ("ANSI"): the local 8-bit encoding.

#include <QString>
#include <string>
#include <string_view>

namespace qx740 {

std::string ToAnsi(const QString& text);
QString FromAnsi(std::string_view bytes);

}  // namespace qx740
