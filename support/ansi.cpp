/*
 * Converts between QString and local 8-bit text; FromAnsi needs no terminating zero.
 */
#include "support/ansi.h"

namespace qx740 {

std::string ToAnsi(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

QString FromAnsi(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace qx740
