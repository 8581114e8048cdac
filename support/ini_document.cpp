#include "support/ini_document.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace qx740 {
namespace {

const QByteArray kUtf16LeMark("\xFF\xFE", 2);
const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);

// One decoded line, classified.
struct ParsedLine {
  enum class Kind { Other, Section, Key };
  Kind kind = Kind::Other;
  QString name;          // section or key name, trimmed
  QString value;         // trimmed value of a key line
  qsizetype valueStart;  // where the value begins in the line (after '=' and blanks)
};

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

ParsedLine Parse(const QString& line) {
  ParsedLine parsed;
  const QString text = line.trimmed();
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    parsed.kind = ParsedLine::Kind::Section;
    parsed.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
    return parsed;
  }
  if (text.startsWith(u';')) return parsed;  // comment
  const qsizetype equals = line.indexOf(u'=');
  if (equals < 0) return parsed;
  parsed.name = line.left(equals).trimmed();
  if (parsed.name.isEmpty()) return parsed;
  parsed.kind = ParsedLine::Kind::Key;
  parsed.valueStart = equals + 1;
  while (parsed.valueStart < line.size() && IsBlank(line[parsed.valueStart]))
    ++parsed.valueStart;
  parsed.value = line.mid(parsed.valueStart).trimmed();
  return parsed;
}

bool SameName(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QString CutValue(QString value) {
  if (value.size() <= IniDocument::kMaxValueLength) return value;
  value.truncate(IniDocument::kMaxValueLength);
  if (value.back().isHighSurrogate()) value.chop(1);  // no half characters
  return value;
}

// A value spans one line: line breaks inside it would start new lines (and
// could forge other keys), so they become blanks.
QString OneLine(QString value) {
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value;
}

// Whether a (trimmed) value is wrapped in one pair of the same quotation
// marks, "..." or '...', which the Windows reader removes.
bool IsQuoted(const QString& value) {
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
         value.back() == value.front();
}

// The value as the Windows reader hands it over: one pair of surrounding
// quotation marks removed (what lies inside, blanks too, stays), then cut.
QString ReadValue(const QString& trimmed) {
  return CutValue(IsQuoted(trimmed) ? trimmed.mid(1, trimmed.size() - 2) : trimmed);
}

// A value that would lose its own quotation marks on reading is written
// inside one more pair, so that it reads back as written, here and on
// Windows.
QString WrittenValue(const QString& value) {
  const QString trimmed = value.trimmed();
  return IsQuoted(trimmed) ? u'"' + trimmed + u'"' : value;
}

}  // namespace

IniDocument IniDocument::FromBytes(const QByteArray& bytes) {
  IniDocument doc;
  QByteArray body = bytes;
  if (bytes.startsWith(kUtf16LeMark)) {
    doc.encoding_ = Encoding::Utf16LE;
    doc.byteOrderMark_ = kUtf16LeMark;
  } else if (bytes.startsWith(kUtf8Mark)) {
    doc.encoding_ = Encoding::Utf8;
    doc.byteOrderMark_ = kUtf8Mark;
  }
  body.remove(0, doc.byteOrderMark_.size());

  // Lines end after each CR LF, LF or CR alone (a file from an old Mac):
  // bytes 0x0D and 0x0A, or the code units 0x000D and 0x000A.
  const qsizetype unit = doc.encoding_ == Encoding::Utf16LE ? 2 : 1;
  const auto isUnit = [&](qsizetype i, char c) {
    return i + unit <= body.size() && body[i] == c && (unit == 1 || body[i + 1] == '\0');
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i + unit <= body.size(); i += unit) {
    if (isUnit(i, '\r') && isUnit(i + unit, '\n')) i += unit;
    if (isUnit(i, '\n') || isUnit(i, '\r')) {
      doc.lines_.append(body.mid(start, i + unit - start));
      start = i + unit;
    }
  }
  if (start < body.size()) doc.lines_.append(body.mid(start));
  return doc;
}

IniDocument IniDocument::FromFileOrEmpty(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return FromBytes(file.readAll());
}

QString IniDocument::DecodeLine(const QByteArray& raw) const {
  QString text;
  switch (encoding_) {
    case Encoding::Utf16LE: {
      QStringDecoder decoder(QStringConverter::Utf16LE);
      text = decoder(raw);
      break;
    }
    case Encoding::Utf8:
      text = QString::fromUtf8(raw);
      break;
    case Encoding::Local8Bit:
      text = QString::fromLocal8Bit(raw);
      break;
  }
  if (text.endsWith(u'\n')) text.chop(1);
  if (text.endsWith(u'\r')) text.chop(1);
  return text;
}

QByteArray IniDocument::Encode(const QString& text) const {
  switch (encoding_) {
    case Encoding::Utf16LE: {
      QStringEncoder encoder(QStringConverter::Utf16LE);
      return encoder(text);
    }
    case Encoding::Utf8:
      return text.toUtf8();
    case Encoding::Local8Bit:
      break;
  }
  return text.toLocal8Bit();
}

// The file's own line end, judged by its first line; a line feed for a
// file without lines.
QByteArray IniDocument::NewLine() const {
  for (const QByteArray& raw : lines_) {
    const QByteArray end = LineEnd(raw);
    if (!end.isEmpty()) return end;
  }
  return Encode(QStringLiteral("\n"));
}

QByteArray IniDocument::LineEnd(const QByteArray& raw) const {
  // A UTF-16 line of odd length ends in half a character, never in a line end.
  if (encoding_ == Encoding::Utf16LE && raw.size() % 2 != 0) return {};
  for (const QString& end : {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")}) {
    const QByteArray encoded = Encode(end);
    if (raw.endsWith(encoded)) return encoded;
  }
  return {};
}

void IniDocument::EnsureTerminated(qsizetype index) {
  if (!LineEnd(lines_[index]).isEmpty()) return;
  // Half a UTF-16 character at the end of a file is never read; left in
  // place it would shift every line written after it by one byte.
  if (encoding_ == Encoding::Utf16LE && lines_[index].size() % 2 != 0) lines_[index].chop(1);
  lines_[index].append(NewLine());
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
  bool inSection = false;
  for (const QByteArray& raw : lines_) {
    const ParsedLine line = Parse(DecodeLine(raw));
    if (line.kind == ParsedLine::Kind::Section) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == ParsedLine::Kind::Key && SameName(line.name, key)) {
      return ReadValue(line.value);
    }
  }
  return std::nullopt;
}

IniSection IniDocument::Section(const QString& section) const {
  IniSection result;
  bool inSection = false;
  for (const QByteArray& raw : lines_) {
    const ParsedLine line = Parse(DecodeLine(raw));
    if (line.kind == ParsedLine::Kind::Section) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == ParsedLine::Kind::Key) {
      const QString name = line.name.toCaseFolded();
      if (!result.values_.contains(name)) result.values_.insert(name, ReadValue(line.value));
    }
  }
  return result;
}

QList<IniLine> IniDocument::Lines() const {
  QList<IniLine> result;
  result.reserve(lines_.size());
  int number = 0;
  for (const QByteArray& raw : lines_) {
    const QString text = DecodeLine(raw);
    const ParsedLine parsed = Parse(text);
    IniLine line;
    line.number = ++number;
    line.text = text.trimmed();
    line.name = parsed.name;
    if (parsed.kind == ParsedLine::Kind::Section) {
      line.kind = IniLine::Kind::Section;
    } else if (parsed.kind == ParsedLine::Kind::Key) {
      line.kind = IniLine::Kind::Key;
      line.value = ReadValue(parsed.value);
    } else if (line.text.isEmpty()) {
      line.kind = IniLine::Kind::Blank;
    } else if (line.text.startsWith(u';')) {
      line.kind = IniLine::Kind::Comment;
    }
    result.append(line);
  }
  return result;
}

std::optional<QString> IniSection::Value(const QString& key) const {
  const auto found = values_.constFind(key.toCaseFolded());
  if (found == values_.cend()) return std::nullopt;
  return *found;
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& rawValue) {
  const QString value = WrittenValue(OneLine(rawValue));
  bool inSection = false;
  qsizetype firstSectionEnd = -1;  // last non-blank line of the first matching section
  bool inFirstSection = false;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const QString text = DecodeLine(lines_[i]);
    const ParsedLine line = Parse(text);
    if (line.kind == ParsedLine::Kind::Section) {
      inSection = SameName(line.name, section);
      inFirstSection = inSection && firstSectionEnd < 0;
      if (inFirstSection) firstSectionEnd = i;
      continue;
    }
    if (inSection && line.kind == ParsedLine::Kind::Key && SameName(line.name, key)) {
      // Keep the key as written and the blanks after '='; keep the line end.
      const QByteArray ending = LineEnd(lines_[i]);
      lines_[i] = Encode(text.left(line.valueStart) + value) + ending;
      return;
    }
    if (inFirstSection && !text.trimmed().isEmpty()) firstSectionEnd = i;
  }

  const QByteArray keyLine = Encode(key + u'=' + value) + NewLine();
  if (firstSectionEnd >= 0) {
    EnsureTerminated(firstSectionEnd);
    lines_.insert(firstSectionEnd + 1, keyLine);
    return;
  }
  if (!lines_.isEmpty()) EnsureTerminated(lines_.size() - 1);
  lines_.append(Encode(u'[' + section + u']') + NewLine());
  lines_.append(keyLine);
}

QByteArray IniDocument::ToBytes() const {
  QByteArray bytes = byteOrderMark_;
  for (const QByteArray& raw : lines_)
    bytes.append(raw);
  return bytes;
}

}  // namespace qx740
