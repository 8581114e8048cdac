#pragma once
// A text as a file in UTF-16LE with its byte-order mark, as a hand-edited
// INI file may be saved.

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace qx740::test {

inline QByteArray Utf16LeWithMark(const QString& text) {
  QStringEncoder encoder(QStringConverter::Utf16LE);
  return QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
}

inline QByteArray Utf16LeWithMark(const char* utf8) {
  return Utf16LeWithMark(QString::fromUtf8(utf8));
}

}  // namespace qx740::test
