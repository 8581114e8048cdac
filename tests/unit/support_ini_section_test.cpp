// Reading a whole section at once gives every key exactly what reading the
// keys one by one gives, whatever the letter case, repetition or encoding.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringEncoder>
#include <QStringList>
#include <optional>

#include "support/ini_document.h"
#include "tests/common/utf16.h"

namespace {

// Looks up every listed key in every listed section twice, through an IniSection read once and
// directly through the IniDocument, and expects equal answers. The direct lookup serves as the
// reference, so a new document needs only its bytes and no expected values.
struct Case {
  const char* name;
  QByteArray bytes;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

using qx740::test::Utf16LeWithMark;

// The quotes keep a key with an empty value apart from a key that is absent, which prints as
// (none).
std::string Show(const std::optional<QString>& value) {
  return value ? '"' + value->toStdString() + '"' : std::string("(none)");
}

class IniSectionTest : public testing::TestWithParam<Case> {};

TEST_P(IniSectionTest, AgreesWithReadingKeysOneByOne) {
  const qx740::IniDocument doc = qx740::IniDocument::FromBytes(GetParam().bytes);
  // Includes three spellings of one section, a name no document has and the empty name.
  const QStringList sections = {"main", "MAIN", "Main", "other", "empty", "missing", ""};
  // Names beyond ASCII and long names too, in both letter cases.
  QStringList keys = {"TITLE", "title", "lbl1", "LBL1", "btn1",    "dup",    "Dup",   "long",
                      "x",     "",      "name", "Name", "missing", "ändern", "ÄNDERN"};
  // Both letter cases of the 70-letter name that kCaptions writes in capitals.
  keys << QString(70, u'k') << QString(70, u'K');
  for (const QString& section : sections) {
    const qx740::IniSection whole = doc.Section(section);
    for (const QString& key : keys) {
      EXPECT_EQ(Show(whole.Value(key)), Show(doc.Value(section, key)))
          << "[" << section.toStdString() << "] " << key.toStdString();
    }
  }
}

// MAIN comes back later as main, and dup occurs in both parts and also as Dup, so both lookups
// must settle on the same occurrence.
const QByteArray kCaptions =
    "; captions\r\n"
    "[MAIN]\r\n"
    "TITLE = Window title \r\n"
    "lbl1=IP Addr:\r\n"
    "Ändern=umlaut\r\n" +
    QByteArray(70, 'K') +
    "=long name\r\n"
    "dup=first\r\n"
    "Dup=second\r\n"
    "  = no name\r\n"
    "just text\r\n"
    "[other]\r\n"
    "lbl1=elsewhere\r\n"
    "[main]\r\n"
    "btn1=from the repeated section\r\n"
    "dup=third\r\n"
    "[empty]\r\n"
    "long=" +
    QByteArray(3000, 'v') + "\r\n";

// Between them the documents vary the encoding, the line ending and the quoting, and include keys
// before any section and no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Documents, IniSectionTest,
    testing::Values(
        Case{"local_8_bit", kCaptions},
        Case{"utf8_with_mark", QByteArray("\xEF\xBB\xBF") + "[Main]\nname=中文\nx=\nx=later\n"},
        Case{"utf16", Utf16LeWithMark(QString::fromUtf8(kCaptions))},
        Case{"no_sections", QByteArray("TITLE=outside\nlbl1=outside\n")},
        Case{"quoted_cr_only", QByteArray("[MAIN]\rTITLE=\"Quoted\"\rlbl1='x'\rdup=\"\rDup=x\r")},
        Case{"empty_file", QByteArray()}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
