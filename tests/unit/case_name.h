#pragma once
// Names for the rows of a parameterised test's table, so that CTest lists
// "…/03_0x10" instead of a dump of the row's bytes: the row's number (no
// two rows share a name) and its text with every character a test name
// cannot hold made '_', cut short.

#include <QString>
#include <cstddef>
#include <string>

namespace qx740::test {

inline std::string CaseName(size_t index, const QString& text) {
  std::string name = std::to_string(index);
  if (name.size() < 2) name.insert(0, "0");
  name += '_';
  for (const QChar c : text) {
    if (name.size() >= 40) break;
    const char16_t u = c.unicode();
    const bool plain =
        (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
    if (plain) {
      name += static_cast<char>(u);
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  if (text.isEmpty()) name += "empty";
  return name;
}

}  // namespace qx740::test
