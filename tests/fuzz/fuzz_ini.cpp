// INI files in the three encodings the reader knows (UTF-16LE or UTF-8 with
// a byte-order mark, local 8-bit without): reading never fails, an
// unchanged file is written back byte for byte, and writing one key brings
// that value back while every other key keeps its own.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "support/ini.h"
#include "support/ini_document.h"

namespace {

using qx740::IniDocument;

// Names the tool uses, and a few more; no two alike in any letter case.
// Literals, so that asking for them allocates nothing.
const QString kSections[] = {QStringLiteral("SYSTEM"), QStringLiteral("ENG"), QStringLiteral("CHS"),
                             QStringLiteral("Main")};
const QString kKeys[] = {QStringLiteral("LANGUAGE"), QStringLiteral("REMOTE"),
                         QStringLiteral("MQTT_ID"), QStringLiteral("DISPLAY_NAME"),
                         QStringLiteral("k")};
constexpr size_t kSectionCount = std::size(kSections);
constexpr size_t kKeyCount = std::size(kKeys);

using Values = std::vector<std::optional<QString>>;  // per section, then key

// One pass over the file per section, as the window reads its captions;
// asking Value() for each key would read the whole file twenty times over.
// The written key itself is also read with Value() below, so the two
// readers are held to the same answer.
Values ReadAll(const IniDocument& doc) {
  Values values;
  values.reserve(kSectionCount * kKeyCount);
  for (const QString& section : kSections) {
    const qx740::IniSection found = doc.Section(section);
    for (const QString& key : kKeys)
      values.push_back(found.Value(key));
  }
  return values;
}

// What a written value reads back as: one line, without surrounding blanks,
// at most the longest value, never half a character.
QString ReadBack(QString value) {
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  value = value.trimmed();
  if (value.size() > IniDocument::kMaxValueLength) {
    value.truncate(IniDocument::kMaxValueLength);
    if (value.back().isHighSurrogate()) value.chop(1);
  }
  return value;
}

QByteArray FileBytes(int kind, const std::string& body) {
  switch (kind) {
    case 0:  // UTF-16LE, the body's bytes as they are (odd lengths too)
      return QByteArray("\xFF\xFE", 2) + QByteArray::fromStdString(body);
    case 1: {  // UTF-16LE, each body byte one character: readable seeds
      QByteArray bytes("\xFF\xFE", 2);
      bytes.reserve(2 + 2 * static_cast<qsizetype>(body.size()));
      for (const char c : body) {
        bytes.append(c);
        bytes.append('\0');
      }
      return bytes;
    }
    case 2:
      return QByteArray("\xEF\xBB\xBF", 3) + QByteArray::fromStdString(body);
    default:
      return QByteArray::fromStdString(body);
  }
}

// Files go to memory where the system offers it: each write syncs the file,
// which on a disk would slow the run a hundredfold.
QString FuzzDir() {
  static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                               ? QStringLiteral("/dev/shm/qx740-fuzz-ini-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/qx740-fuzz-ini-XXXXXX"));
  FUZZ_CHECK(dir.isValid());
  return dir.path();
}

// Whether this input also goes through a real file. A file costs a few
// times what the rest of a run does, and IniFile adds little to what the
// document shows above: reading afresh, a key as a number, writing the
// whole file. So only one in 32 of the inputs that ask for it goes, those
// whose bytes hash to it: the inputs mutated from one that went through a
// file seldom go again, and the corpus' own file inputs do not set the
// pace. At thousands of inputs a second that is still about a hundred files
// every second. The hash is the same in every process, so an input that
// shows a fault goes through the file again when run alone.
bool ThroughFile(bool asked, const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  return asked && std::hash<std::string_view>{}(all) % 32 == 0;
}

// The same through the file: IniFile reads afresh and writes whole files.
void CheckFile(const QByteArray& bytes, const QString& section, const QString& key,
               const QString& value, const QString& readBack, const QByteArray& written) {
  const QString name = FuzzDir() + QStringLiteral("/fuzz.ini");
  {
    QFile file(name);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
  }
  qx740::IniFile ini(name);
  const IniDocument doc = IniDocument::FromBytes(bytes);
  const std::optional<QString> before = doc.Value(section, key);
  const QString missing = QStringLiteral("\x01missing");
  FUZZ_CHECK(ini.ReadString(section, key, missing) == before.value_or(missing));
  // A present key is read as a number whatever the default; a missing one
  // gives the default.
  const bool asTrue = ini.ReadBool(section, key, true);
  const bool asFalse = ini.ReadBool(section, key, false);
  FUZZ_CHECK(before ? asTrue == asFalse : (asTrue && !asFalse));

  QString error;
  FUZZ_CHECK(ini.WriteString(section, key, value, &error));
  FUZZ_CHECK(ini.ReadString(section, key, missing) == readBack);
  QFile file(name);
  FUZZ_CHECK(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  FUZZ_CHECK(file.readAll() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int kind = input.ConsumeIntegralInRange(0, 3);
  const size_t sectionIndex = input.ConsumeIntegralInRange<size_t>(0, kSectionCount - 1);
  const size_t keyIndex = input.ConsumeIntegralInRange<size_t>(0, kKeyCount - 1);
  const bool throughFile = ThroughFile(input.ConsumeIntegralInRange(0, 7) == 0, data, size);
  const bool longValue = input.ConsumeIntegralInRange(0, 15) == 0;
  const std::string rawValue = input.ConsumeRandomLengthString(longValue ? 4200 : 64);
  const QByteArray bytes = FileBytes(kind, input.ConsumeRemainingBytesAsString());

  const IniDocument doc = IniDocument::FromBytes(bytes);
  const auto expectedEncoding = bytes.startsWith("\xFF\xFE") ? IniDocument::Encoding::kUtf16LE
                                : bytes.startsWith("\xEF\xBB\xBF")
                                    ? IniDocument::Encoding::kUtf8
                                    : IniDocument::Encoding::kLocal8Bit;
  FUZZ_CHECK(doc.encoding() == expectedEncoding);
  const Values before = ReadAll(doc);
  for (const auto& value : before) {
    if (!value) continue;
    FUZZ_CHECK(value->size() <= IniDocument::kMaxValueLength);
    FUZZ_CHECK(!value->contains(u'\n'));
  }

  // Write one key and read the file that results afresh.
  const QString& section = kSections[sectionIndex];
  const QString& key = kKeys[keyIndex];
  const QString value = qx740::fuzz::Utf8(rawValue);
  const QString readBack = ReadBack(value);
  const QByteArray written = doc.WithValue(section, key, value);
  // Writing leaves the document as read: the same write gives the same file.
  FUZZ_CHECK(doc.WithValue(section, key, value) == written);
  const IniDocument reread = IniDocument::FromBytes(written);
  FUZZ_CHECK(reread.encoding() == doc.encoding());
  FUZZ_CHECK(reread.Value(section, key) == readBack);
  const Values after = ReadAll(reread);
  FUZZ_CHECK(after[sectionIndex * kKeyCount + keyIndex] == readBack);
  FUZZ_CHECK(doc.Value(section, key) == before[sectionIndex * kKeyCount + keyIndex]);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == sectionIndex * kKeyCount + keyIndex) continue;
    FUZZ_CHECK(after[i] == before[i]);
  }

  if (throughFile) CheckFile(bytes, section, key, value, readBack, written);
  return 0;
}
