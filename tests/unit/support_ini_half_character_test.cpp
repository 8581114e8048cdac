// A UTF-16LE INI file cut off inside its last character (an odd number of
// bytes): writing a key must still give a file in which that key and every
// other key read back, however the last line is touched.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "support/ini.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

QByteArray Utf16File(const QString& text) {
  QStringEncoder encoder(QStringConverter::Utf16LE);
  return QByteArray("\xFF\xFE", 2) + encoder(text) + QByteArray("x", 1);  // half a character
}

struct HalfCharacterCase {
  const char* name;
  const char* text;     // the file's text, before its dangling byte
  const char* section;  // the key written
  const char* key;
  // A key already in the file that must keep its value.
  const char* keptSection;
  const char* keptKey;
  const char* keptValue;
};

void PrintTo(const HalfCharacterCase& c, std::ostream* os) {
  *os << c.name;
}

class IniHalfCharacterTest : public testing::TestWithParam<HalfCharacterCase> {};

TEST_P(IniHalfCharacterTest, WrittenAndOtherKeysReadBack) {
  const HalfCharacterCase& c = GetParam();
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("config.ini"));
  {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Utf16File(QString::fromUtf8(c.text)));
  }
  qx740::IniFile ini(name);
  QString error;
  ASSERT_TRUE(ini.WriteString(c.section, c.key, QStringLiteral("CHS"), &error))
      << error.toStdString();
  // A second key after the first shows that later lines stay in step too.
  ASSERT_TRUE(ini.WriteString(QStringLiteral("Other"), QStringLiteral("after"),
                              QStringLiteral("\u4e2d"), &error));

  EXPECT_EQ(ini.ReadString(c.section, c.key, QStringLiteral("missing")), QStringLiteral("CHS"));
  EXPECT_EQ(ini.ReadString(c.keptSection, c.keptKey, QStringLiteral("missing")),
            QString::fromUtf8(c.keptValue));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("after"), QString()),
            QStringLiteral("\u4e2d"));
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.size() % 2, 0) << "every character whole";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniHalfCharacterTest,
    testing::Values(HalfCharacterCase{"NewSectionAfterTheLastLine", "[ENG]\r\nk=Device List",
                                      "SYSTEM", "LANGUAGE", "ENG", "k", "Device List"},
                    HalfCharacterCase{"NewKeyAfterTheLastLineOfItsSection", "[SYSTEM]\nREMOTE=1",
                                      "SYSTEM", "LANGUAGE", "SYSTEM", "REMOTE", "1"},
                    HalfCharacterCase{"KeyOnTheLastLineChanged",
                                      "[ENG]\nk=1\n[SYSTEM]\nLANGUAGE=ENG", "SYSTEM", "LANGUAGE",
                                      "ENG", "k", "1"},
                    HalfCharacterCase{"SectionHeadAsTheLastLine", "[ENG]\nk=\u4e2d\n[SYSTEM]",
                                      "SYSTEM", "LANGUAGE", "ENG", "k", "\u4e2d"}),
    [](const testing::TestParamInfo<HalfCharacterCase>& info) { return info.param.name; });

}  // namespace
