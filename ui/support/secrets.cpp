#include "ui/support/secrets.h"

#include <algorithm>

namespace qx740 {

// Local 8-bit text is UTF-8 here, as Qt 6 has it on Unix. Qt's own encoders
// hand their bytes over through a temporary byte array, so they are made
// here, straight into the result, the way Qt makes them: an unpaired
// surrogate becomes the replacement character.
std::string SecretToAnsi(const QString& text) {
  const QChar* units = text.constData();
  const auto count = static_cast<size_t>(text.size());
  std::string ansi;
  ansi.reserve(count * 3);  // the most UTF-8 takes per UTF-16 unit: never moves
  const auto put = [&](uint32_t byte) { ansi.push_back(static_cast<char>(byte)); };
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i].unicode();
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (QChar::isHighSurrogate(c) && i + 1 < count && units[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), units[++i].unicode());
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      if (QChar::isSurrogate(c)) c = QChar::ReplacementCharacter;
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return ansi;
}

QString SecretFromField(const uint8_t* field, size_t width) {
  const auto* bytes = reinterpret_cast<const char*>(field);
  const auto length = static_cast<qsizetype>(std::find(bytes, bytes + width, '\0') - bytes);
  return QString::fromLocal8Bit(QByteArrayView(bytes, length));
}

}  // namespace qx740
