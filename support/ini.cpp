#include "support/ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>
#include <utility>

#include "support/ini_document.h"

namespace qx740 {
namespace {

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Decimal or 0x-hexadecimal with an optional sign; nothing when the text is
// not such a number. Only zero or not matters, so no size limit applies.
std::optional<bool> NonZeroNumber(const QString& text) {
  QStringView digits = QStringView(text).trimmed();
  if (digits.startsWith(u'-') || digits.startsWith(u'+')) digits = digits.mid(1);
  int base = 10;
  if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
    base = 16;
    digits = digits.mid(2);
  }
  if (digits.isEmpty()) return std::nullopt;
  bool nonZero = false;
  for (QChar c : digits) {
    const int digit = DigitValue(c.unicode());
    if (digit < 0 || digit >= base) return std::nullopt;
    nonZero = nonZero || digit != 0;
  }
  return nonZero;
}

QString FileError(const char* what, const QString& fileName, const QString& reason) {
  return QStringLiteral("Cannot %1 file %2. %3")
      .arg(QLatin1String(what), QDir::toNativeSeparators(fileName), reason);
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  return IniDocument::FromFileOrEmpty(fileName_).Value(section, key).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  const std::optional<QString> value = IniDocument::FromFileOrEmpty(fileName_).Value(section, key);
  if (!value) return def;
  return NonZeroNumber(*value).value_or(false);
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value,
                          QString* error) {
  // A file that exists but cannot be read must not be replaced by one that
  // holds only the new key.
  QString reason;
  const IniDocument doc = QFileInfo::exists(fileName_)
                              ? IniDocument::FromFileOrEmpty(fileName_, &reason)
                              : IniDocument();
  if (!reason.isEmpty()) {
    if (error) *error = FileError("open", fileName_, reason);
    return false;
  }

  // The old file stays as it was unless the new one is complete.
  QSaveFile out(fileName_);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    if (error) *error = FileError("create", fileName_, out.errorString());
    return false;
  }
  out.write(doc.WithValue(section, key, value));
  if (!out.commit()) {
    if (error) *error = FileError("write", fileName_, out.errorString());
    return false;
  }
  return true;
}

}  // namespace qx740
