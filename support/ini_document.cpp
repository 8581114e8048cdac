#include "support/ini_document.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <utility>

namespace qx740 {
namespace {

const QByteArray kUtf16LeMark("\xFF\xFE", 2);
const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

bool SameName(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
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
bool IsQuoted(QStringView value) {
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
         value.back() == value.front();
}

// The value as the Windows reader hands it over: one pair of surrounding
// quotation marks removed (what lies inside, blanks too, stays), then cut.
QString ReadValue(QStringView trimmed) {
  return CutValue((IsQuoted(trimmed) ? trimmed.sliced(1, trimmed.size() - 2) : trimmed).toString());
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
  if (bytes.startsWith(kUtf16LeMark)) {
    doc.encoding_ = Encoding::Utf16LE;
    doc.byteOrderMark_ = kUtf16LeMark;
  } else if (bytes.startsWith(kUtf8Mark)) {
    doc.encoding_ = Encoding::Utf8;
    doc.byteOrderMark_ = kUtf8Mark;
  }
  const QByteArrayView body = QByteArrayView(bytes).sliced(doc.byteOrderMark_.size());

  // Lines end after each CR LF, LF or CR alone (a file from an old Mac):
  // bytes 0x0D and 0x0A, or the code units 0x000D and 0x000A.
  const qsizetype unit = doc.encoding_ == Encoding::Utf16LE ? 2 : 1;
  const char* const data = body.data();
  const qsizetype size = body.size();
  const auto isUnit = [&](qsizetype i, char c) {
    return i + unit <= size && data[i] == c && (unit == 1 || data[i + 1] == '\0');
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i + unit <= size; i += unit) {
    if (isUnit(i, '\r') && isUnit(i + unit, '\n')) i += unit;
    if (isUnit(i, '\n') || isUnit(i, '\r')) {
      doc.lines_.append(doc.MakeLine(body.sliced(start, i + unit - start).toByteArray()));
      start = i + unit;
    }
  }
  if (start < size) doc.lines_.append(doc.MakeLine(body.sliced(start).toByteArray()));
  return doc;
}

IniDocument IniDocument::FromFileOrEmpty(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return FromBytes(file.readAll());
}

// The line decoded and classified: a section header, a key (a name before
// the first '='), or anything else.
IniDocument::Line IniDocument::MakeLine(QByteArray raw) const {
  Line line;
  line.raw = std::move(raw);
  line.text = DecodeLine(line.raw);
  const QStringView whole(line.text);
  // Where a (non-empty) part of the line begins within it.
  const auto offsetOf = [&](QStringView part) { return part.data() - whole.data(); };
  const QStringView text = whole.trimmed();
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    const QStringView name = text.sliced(1, (close < 0 ? text.size() : close) - 1).trimmed();
    line.kind = Line::Kind::Section;
    if (!name.isEmpty()) {
      line.nameStart = offsetOf(name);
      line.nameLength = name.size();
    }
    return line;
  }
  if (text.startsWith(u';')) return line;  // comment
  const qsizetype equals = whole.indexOf(u'=');
  if (equals < 0) return line;
  const QStringView name = whole.first(equals).trimmed();
  if (name.isEmpty()) return line;
  line.kind = Line::Kind::Key;
  line.nameStart = offsetOf(name);
  line.nameLength = name.size();
  line.valueStart = equals + 1;
  while (line.valueStart < whole.size() && IsBlank(whole[line.valueStart]))
    ++line.valueStart;
  const QStringView value = whole.sliced(line.valueStart).trimmed();
  if (!value.isEmpty()) {
    line.valueFrom = offsetOf(value);
    line.valueLength = value.size();
  }
  return line;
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
  for (const Line& line : lines_) {
    const QByteArray end = LineEnd(line.raw);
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
  QByteArray raw = lines_[index].raw;
  if (!LineEnd(raw).isEmpty()) return;
  // Half a UTF-16 character at the end of a file is never read; left in
  // place it would shift every line written after it by one byte.
  if (encoding_ == Encoding::Utf16LE && raw.size() % 2 != 0) raw.chop(1);
  raw.append(NewLine());
  lines_[index] = MakeLine(std::move(raw));
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::Section) {
      inSection = SameName(line.Name(), section);
    } else if (inSection && line.kind == Line::Kind::Key && SameName(line.Name(), key)) {
      return ReadValue(line.TrimmedValue());
    }
  }
  return std::nullopt;
}

IniSection IniDocument::Section(const QString& section) const {
  IniSection result;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::Section) {
      inSection = SameName(line.Name(), section);
    } else if (inSection && line.kind == Line::Kind::Key) {
      const QString name = line.Name().toString().toCaseFolded();
      if (!result.values_.contains(name))
        result.values_.insert(name, ReadValue(line.TrimmedValue()));
    }
  }
  return result;
}

QList<IniLine> IniDocument::Lines() const {
  QList<IniLine> result;
  result.reserve(lines_.size());
  int number = 0;
  for (const Line& parsed : lines_) {
    IniLine line;
    line.number = ++number;
    line.text = parsed.text.trimmed();
    line.name = parsed.Name().toString();
    if (parsed.kind == Line::Kind::Section) {
      line.kind = IniLine::Kind::Section;
    } else if (parsed.kind == Line::Kind::Key) {
      line.kind = IniLine::Kind::Key;
      line.value = ReadValue(parsed.TrimmedValue());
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
    const Line& line = lines_[i];
    if (line.kind == Line::Kind::Section) {
      inSection = SameName(line.Name(), section);
      inFirstSection = inSection && firstSectionEnd < 0;
      if (inFirstSection) firstSectionEnd = i;
      continue;
    }
    if (inSection && line.kind == Line::Kind::Key && SameName(line.Name(), key)) {
      // Keep the key as written and the blanks after '='; keep the line end.
      const QByteArray ending = LineEnd(line.raw);
      lines_[i] = MakeLine(Encode(line.text.left(line.valueStart) + value) + ending);
      return;
    }
    if (inFirstSection && !QStringView(line.text).trimmed().isEmpty()) firstSectionEnd = i;
  }

  const QByteArray keyLine = Encode(key + u'=' + value) + NewLine();
  if (firstSectionEnd >= 0) {
    EnsureTerminated(firstSectionEnd);
    lines_.insert(firstSectionEnd + 1, MakeLine(keyLine));
    return;
  }
  if (!lines_.isEmpty()) EnsureTerminated(lines_.size() - 1);
  lines_.append(MakeLine(Encode(u'[' + section + u']') + NewLine()));
  lines_.append(MakeLine(keyLine));
}

QByteArray IniDocument::ToBytes() const {
  qsizetype size = byteOrderMark_.size();
  for (const Line& line : lines_)
    size += line.raw.size();
  QByteArray bytes;
  bytes.reserve(size);
  bytes.append(byteOrderMark_);
  for (const Line& line : lines_)
    bytes.append(line.raw);
  return bytes;
}

}  // namespace qx740
