#pragma once
// The contents of one INI file, kept as its raw lines so that a change to
// one key rewrites only that key's line and leaves every other byte alone.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace qx740 {

// The keys of one section, read in one pass over the file: for reading many
// keys of a section (a window's captions) without going over the file again
// for each of them.
class IniSection {
 public:
  // As IniDocument::Value gives it for this section.
  std::optional<QString> Value(const QString& key) const;

 private:
  friend class IniDocument;
  // A key's name and trimmed value within text_.
  struct Entry {
    qsizetype nameStart = 0;
    qsizetype nameLength = 0;
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;
  };

  // The document's decoded lines, shared: the section holds places in them
  // instead of a string per key.
  QString text_;
  QList<Entry> entries_;  // the first line of each key, by name in any letter case
};

// One line of a file as the reader classifies it, for callers that name
// the line of what they refuse.
struct IniLine {
  enum class Kind { kBlank, kComment, kSection, kKey, kOther };
  Kind kind = Kind::kOther;
  int number = 0;  // from 1
  QString name;    // section or key name, trimmed
  QString value;   // a key's value as Value hands it over
  QString text;    // the whole line, trimmed
};

class IniDocument {
 public:
  enum class Encoding { kLocal8Bit, kUtf8, kUtf16LE };

  // Longest value handed out; longer values are cut.
  static constexpr qsizetype kMaxValueLength = 2047;

  IniDocument() = default;
  static IniDocument FromBytes(const QByteArray& bytes);
  // The file's contents; an empty document when it is missing or unreadable.
  static IniDocument FromFileOrEmpty(const QString& fileName);
  // The same; a file that is there but cannot be read (a FIFO, a device, a
  // directory, one without read permission, one too large) sets *reason to
  // why. A missing file leaves it as it was.
  static IniDocument FromFileOrEmpty(const QString& fileName, QString* reason);
  // The largest settings or caption file read.
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

  Encoding encoding() const { return encoding_; }

  // The first value of key in a section of that name, both in any letter
  // case, as the Windows reader hands it over (trimmed, one pair of
  // surrounding quotation marks removed, cut); nothing when absent.
  std::optional<QString> Value(const QString& section, const QString& key) const;
  // Every key of the sections of that name (in any letter case).
  IniSection Section(const QString& section) const;
  // Every line in file order. Only ';' starts a comment, as on Windows.
  QList<IniLine> Lines() const;

  // The file's bytes with one key written: the key's line changed, or the
  // key added at the end of its section, or the section added at the end
  // of the file; new lines end as the file's first line does. Every other
  // byte stays. The document itself stays as read: a writer hands the
  // bytes on, and whoever reads them again reads them afresh.
  QByteArray WithValue(const QString& section, const QString& key, const QString& value) const;

 private:
  // One line, decoded and classified once when the file is read, so that
  // looking keys up goes over text already read instead of decoding and
  // cutting every line again for each key. The texts of all lines share one
  // string, text_: one allocation per file instead of one per line.
  struct Line {
    enum class Kind : quint8 { kOther, kSection, kKey };
    qsizetype rawStart = 0;  // the line's bytes within bytes_, with its line end
    qsizetype rawLength = 0;
    qsizetype textStart = 0;  // decoded, without the line end, within text_
    qsizetype textLength = 0;
    qsizetype nameStart = 0;  // section or key name, trimmed, within the line's text
    qsizetype nameLength = 0;
    qsizetype valueStart = 0;  // a key's value: after '=' and blanks
    qsizetype valueFrom = 0;   // and trimmed
    qsizetype valueLength = 0;
    Kind kind = Kind::kOther;
    quint8 endLength = 0;  // bytes of its line end ("\r\n", "\n", "\r"), 0 for none
  };

  // Takes the whole file (mark included) as the bytes of a new document and
  // reads its lines, in the encoding already chosen.
  void Load(QByteArray bytes);
  void Classify(Line& line) const;
  QStringView Text(const Line& line) const;
  QStringView Name(const Line& line) const;
  QStringView TrimmedValue(const Line& line) const;
  QByteArrayView Raw(const Line& line) const;
  QByteArrayView LineEnd(const Line& line) const;  // as encoded in the file
  QByteArray Encode(const QString& text) const;
  QByteArrayView NewLine() const;
  // The line's bytes ending in a line end (the file's own when it had none).
  QByteArray Terminated(const Line& line) const;

  Encoding encoding_ = Encoding::kLocal8Bit;
  qsizetype markSize_ = 0;  // the byte-order mark at the start of bytes_
  QByteArray bytes_;        // the whole file as read or written
  QString text_;            // the decoded lines, one after another
  QList<Line> lines_;
};

}  // namespace qx740
