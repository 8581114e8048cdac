#include "support/ini_document.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>
#include <algorithm>
#include <utility>

#include "support/byte_order_mark.h"
#include "support/whole_file.h"

namespace qx740 {
namespace {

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

// The bytes with those from..to replaced.
QByteArray Spliced(QByteArrayView bytes, qsizetype from, qsizetype to, const QByteArray& middle) {
  QByteArray result;
  result.reserve(bytes.size() - (to - from) + middle.size());
  result.append(bytes.first(from));
  result.append(middle);
  result.append(bytes.sliced(to));
  return result;
}

}  // namespace

IniDocument IniDocument::FromBytes(const QByteArray& bytes) {
  IniDocument doc;
  const ByteOrderMark found =
      FindByteOrderMark(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (found.mark == TextMark::kUtf16Le) doc.encoding_ = Encoding::kUtf16LE;
  if (found.mark == TextMark::kUtf8) doc.encoding_ = Encoding::kUtf8;
  doc.markSize_ = static_cast<qsizetype>(found.size);
  doc.Load(bytes);
  return doc;
}

void IniDocument::Load(QByteArray bytes) {
  bytes_ = std::move(bytes);
  // Lines end after each CR LF, LF or CR alone (a file from an old Mac):
  // bytes 0x0D and 0x0A, or the code units 0x000D and 0x000A. The search
  // jumps from one CR or LF byte to the next instead of testing every byte.
  const QByteArrayView all(bytes_);
  const qsizetype unit = encoding_ == Encoding::kUtf16LE ? 2 : 1;
  const qsizetype size = all.size();
  const auto isUnit = [&](qsizetype i, char c) {
    return i + unit <= size && all[i] == c && (unit == 1 || all[i + 1] == '\0');
  };
  // Room for the most lines there can be, filled in place and cut to the
  // lines found: one allocation, no growing.
  lines_.resize(all.count('\n') + all.count('\r') + 1);
  Line* const lines = lines_.data();
  qsizetype count = 0;
  const auto addLine = [&](qsizetype start, qsizetype length, qsizetype endLength) {
    Line& line = lines[count++];
    line.rawStart = start;
    line.rawLength = length;
    line.endLength = static_cast<quint8>(endLength);  // at most two UTF-16 units
  };
  qsizetype nextLf = all.indexOf('\n', markSize_);
  qsizetype nextCr = all.indexOf('\r', markSize_);
  qsizetype start = markSize_;
  for (;;) {
    const qsizetype at = nextLf < 0 ? nextCr : nextCr < 0 ? nextLf : std::min(nextLf, nextCr);
    if (at < 0) break;
    qsizetype end = at;  // where the line ends, if at is a line end
    if ((at - markSize_) % unit == 0 && (isUnit(at, '\n') || isUnit(at, '\r'))) {
      end = at + unit;
      if (all[at] == '\r' && isUnit(end, '\n')) end += unit;
      addLine(start, end - start, end - at);
      start = end;
    } else {
      end = at + 1;  // half of a UTF-16 character: not a line end
    }
    if (nextLf >= 0 && nextLf < end) nextLf = all.indexOf('\n', end);
    if (nextCr >= 0 && nextCr < end) nextCr = all.indexOf('\r', end);
  }
  if (start < size) addLine(start, size - start, 0);
  lines_.resize(count);

  // Each line is decoded on its own, as if it were a file of its own (a
  // mark at its start is dropped, a broken character ends with it), into
  // one shared string.
  QStringDecoder decoder =
      encoding_ == Encoding::kUtf16LE
          ? QStringDecoder(QStringConverter::Utf16LE)
          : QStringDecoder(
                encoding_ == Encoding::kUtf8 ? QStringConverter::Utf8 : QStringConverter::System,
                QStringConverter::Flag::Stateless);
  qsizetype space = 0;
  for (const Line& line : std::as_const(lines_))
    space += decoder.requiredSpace(line.rawLength);
  text_.resize(space);
  QChar* const begin = text_.data();
  QChar* out = begin;
  for (Line& line : lines_) {
    decoder.resetState();
    QChar* const end = decoder.appendToBuffer(out, all.sliced(line.rawStart, line.rawLength));
    QStringView text(out, end);
    if (text.endsWith(u'\n')) text.chop(1);
    if (text.endsWith(u'\r')) text.chop(1);
    line.textStart = out - begin;
    line.textLength = text.size();
    out = end;
    Classify(line);
  }
  text_.truncate(out - begin);
}

IniDocument IniDocument::FromFileOrEmpty(const QString& fileName) {
  return FromFileOrEmpty(fileName, nullptr);
}

// Through the whole-file reader: a FIFO or a device put in the file's place
// would otherwise hold the program in its open() or read it for ever.
IniDocument IniDocument::FromFileOrEmpty(const QString& fileName, QString* reason) {
  std::string bytes;
  const WholeFileResult read =
      ReadWholeFile(QFile::encodeName(fileName).toStdString(), {kMaxFileSize, false}, bytes);
  if (read.Read()) return FromBytes(QByteArray::fromStdString(bytes));
  if (reason != nullptr && read.problem != WholeFileProblem::kMissing)
    *reason = QString::fromLocal8Bit(WholeFileReason(read, kMaxFileSize));
  return {};
}

// The line classified: a section header, a key (a name before the first
// '='), or anything else.
void IniDocument::Classify(Line& line) const {
  const QStringView whole = Text(line);
  // Where a (non-empty) part of the line begins within it.
  const auto offsetOf = [&](QStringView part) { return part.data() - whole.data(); };
  const QStringView text = whole.trimmed();
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    const QStringView name = text.sliced(1, (close < 0 ? text.size() : close) - 1).trimmed();
    line.kind = Line::Kind::kSection;
    if (!name.isEmpty()) {
      line.nameStart = offsetOf(name);
      line.nameLength = name.size();
    }
    return;
  }
  if (text.startsWith(u';')) return;  // comment
  const qsizetype equals = whole.indexOf(u'=');
  if (equals < 0) return;
  const QStringView name = whole.first(equals).trimmed();
  if (name.isEmpty()) return;
  line.kind = Line::Kind::kKey;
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
}

QStringView IniDocument::Text(const Line& line) const {
  return QStringView(text_).sliced(line.textStart, line.textLength);
}

QStringView IniDocument::Name(const Line& line) const {
  return Text(line).sliced(line.nameStart, line.nameLength);
}

QStringView IniDocument::TrimmedValue(const Line& line) const {
  return Text(line).sliced(line.valueFrom, line.valueLength);
}

QByteArrayView IniDocument::Raw(const Line& line) const {
  return QByteArrayView(bytes_).sliced(line.rawStart, line.rawLength);
}

QByteArrayView IniDocument::LineEnd(const Line& line) const {
  return Raw(line).last(line.endLength);
}

QByteArray IniDocument::Encode(const QString& text) const {
  switch (encoding_) {
    case Encoding::kUtf16LE: {
      QStringEncoder encoder(QStringConverter::Utf16LE);
      return encoder(text);
    }
    case Encoding::kUtf8:
      return text.toUtf8();
    case Encoding::kLocal8Bit:
      break;
  }
  return text.toLocal8Bit();
}

// The file's own line end, judged by its first line; a line feed for a
// file without lines.
QByteArrayView IniDocument::NewLine() const {
  for (const Line& line : lines_) {
    if (line.endLength > 0) return LineEnd(line);
  }
  return encoding_ == Encoding::kUtf16LE ? QByteArrayView("\n\0", 2) : QByteArrayView("\n", 1);
}

QByteArray IniDocument::Terminated(const Line& line) const {
  QByteArray raw = Raw(line).toByteArray();
  if (line.endLength > 0) return raw;
  // Half a UTF-16 character at the end of a file is never read; left in
  // place it would shift every line written after it by one byte.
  if (encoding_ == Encoding::kUtf16LE && raw.size() % 2 != 0) raw.chop(1);
  return raw.append(NewLine());
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection) {
      inSection = SameName(Name(line), section);
    } else if (inSection && line.kind == Line::Kind::kKey && SameName(Name(line), key)) {
      return ReadValue(TrimmedValue(line));
    }
  }
  return std::nullopt;
}

IniSection IniDocument::Section(const QString& section) const {
  IniSection result;
  result.text_ = text_;
  // Gathered on the stack and sorted there: the section gets one list of
  // the right size instead of growing one key at a time.
  QVarLengthArray<IniSection::Entry, 64> entries;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection) {
      inSection = SameName(Name(line), section);
    } else if (inSection && line.kind == Line::Kind::kKey) {
      entries.append({line.textStart + line.nameStart, line.nameLength,
                      line.textStart + line.valueFrom, line.valueLength});
    }
  }
  // Sorted by name as SameName compares, the same names in file order, of
  // which the first stays.
  const QStringView text(text_);
  const auto compare = [&](const IniSection::Entry& a, const IniSection::Entry& b) {
    return text.sliced(a.nameStart, a.nameLength)
        .compare(text.sliced(b.nameStart, b.nameLength), Qt::CaseInsensitive);
  };
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    const int order = compare(a, b);
    return order < 0 || (order == 0 && a.nameStart < b.nameStart);
  });
  const auto last = std::unique(entries.begin(), entries.end(),
                                [&](const auto& a, const auto& b) { return compare(a, b) == 0; });
  result.entries_ = QList<IniSection::Entry>(entries.begin(), last);
  return result;
}

QList<IniLine> IniDocument::Lines() const {
  QList<IniLine> result;
  result.reserve(lines_.size());
  int number = 0;
  for (const Line& parsed : lines_) {
    IniLine line;
    line.number = ++number;
    line.text = Text(parsed).trimmed().toString();
    line.name = Name(parsed).toString();
    if (parsed.kind == Line::Kind::kSection) {
      line.kind = IniLine::Kind::kSection;
    } else if (parsed.kind == Line::Kind::kKey) {
      line.kind = IniLine::Kind::kKey;
      line.value = ReadValue(TrimmedValue(parsed));
    } else if (line.text.isEmpty()) {
      line.kind = IniLine::Kind::kBlank;
    } else if (line.text.startsWith(u';')) {
      line.kind = IniLine::Kind::kComment;
    }
    result.append(line);
  }
  return result;
}

std::optional<QString> IniSection::Value(const QString& key) const {
  const QStringView text(text_);
  const auto nameOf = [&](const Entry& entry) {
    return text.sliced(entry.nameStart, entry.nameLength);
  };
  const auto found = std::lower_bound(entries_.cbegin(), entries_.cend(), key,
                                      [&](const Entry& entry, const QString& name) {
                                        return nameOf(entry).compare(name, Qt::CaseInsensitive) < 0;
                                      });
  if (found == entries_.cend() || !SameName(nameOf(*found), key)) return std::nullopt;
  return ReadValue(text.sliced(found->valueStart, found->valueLength));
}

// The changed file is put together from the old bytes around the change.
QByteArray IniDocument::WithValue(const QString& section, const QString& key,
                                  const QString& rawValue) const {
  const QString value = WrittenValue(OneLine(rawValue));
  const QByteArrayView all(bytes_);
  bool inSection = false;
  qsizetype firstSectionEnd = -1;  // last non-blank line of the first matching section
  bool inFirstSection = false;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_.at(i);
    if (line.kind == Line::Kind::kSection) {
      inSection = SameName(Name(line), section);
      inFirstSection = inSection && firstSectionEnd < 0;
      if (inFirstSection) firstSectionEnd = i;
      continue;
    }
    if (inSection && line.kind == Line::Kind::kKey && SameName(Name(line), key)) {
      // Keep the key as written and the blanks after '='; keep the line end.
      const qsizetype end = line.rawStart + line.rawLength;
      QByteArray changed = Encode(Text(line).first(line.valueStart).toString() + value);
      return Spliced(all, line.rawStart, end, changed.append(LineEnd(line)));
    }
    if (inFirstSection && !Text(line).trimmed().isEmpty()) firstSectionEnd = i;
  }

  const QByteArray keyLine = Encode(key + u'=' + value).append(NewLine());
  if (firstSectionEnd >= 0) {
    const Line& last = lines_.at(firstSectionEnd);
    const qsizetype end = last.rawStart + last.rawLength;
    return Spliced(all, last.rawStart, end, Terminated(last) + keyLine);
  }
  QByteArray bytes = all.first(markSize_).toByteArray();
  if (!lines_.isEmpty()) {
    bytes = all.first(lines_.constLast().rawStart).toByteArray() + Terminated(lines_.constLast());
  }
  return bytes.append(Encode(u'[' + section + u']')).append(NewLine()).append(keyLine);
}

}  // namespace qx740
