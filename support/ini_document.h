#pragma once
// The contents of one INI file, kept as its raw lines so that a change to
// one key rewrites only that key's line and leaves every other byte alone.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qx740 {

class IniDocument {
 public:
  enum class Encoding { Local8Bit, Utf8, Utf16LE };

  // Longest value handed out; longer values are cut.
  static constexpr qsizetype kMaxValueLength = 2047;

  IniDocument() = default;
  static IniDocument FromBytes(const QByteArray& bytes);
  // The file's contents; an empty document when it is missing or unreadable.
  static IniDocument FromFileOrEmpty(const QString& fileName);

  Encoding encoding() const { return encoding_; }

  // The first value of key in a section of that name, both in any letter
  // case; nothing when absent.
  std::optional<QString> Value(const QString& section, const QString& key) const;

  // Changes the key's line, or adds the key at the end of its section, or
  // adds the section at the end of the file.
  void SetValue(const QString& section, const QString& key, const QString& value);

  QByteArray ToBytes() const;

 private:
  QString DecodeLine(const QByteArray& raw) const;
  QByteArray Encode(const QString& text) const;
  QByteArray LineEnd(const QByteArray& raw) const;  // "\r\n", "\n" or nothing, encoded
  QByteArray NewLine() const;
  void EnsureTerminated(qsizetype index);

  Encoding encoding_ = Encoding::Local8Bit;
  QByteArray byteOrderMark_;
  QList<QByteArray> lines_;  // raw bytes, each with its line end (the last may lack one)
};

}  // namespace qx740
