// Writing one key into a document gives the bytes of the new file and
// leaves the document as it was read, so that one read file can give
// several versions of itself.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <optional>

#include "support/ini_document.h"
#include "tests/common/utf16.h"

namespace {

// Edits documents in memory, with no file on disk. Each case gives the bytes before and after one
// edit: the test parses the first, asks WithValue for the new bytes, and checks that the document
// still gives its own bytes and its old value. The expected bytes are then parsed afresh to show
// that the new value can be read from them.
struct WithValueCase {
  const char* name;
  QByteArray before;
  const char* section;
  const char* key;
  const char* value;
  QByteArray after;
};

void PrintTo(const WithValueCase& c, std::ostream* os) {
  *os << c.name;
}

using qx740::test::Utf16LeWithMark;

class IniWithValueTest : public testing::TestWithParam<WithValueCase> {};

TEST_P(IniWithValueTest, GivesTheNewFileAndKeepsTheDocument) {
  const WithValueCase& c = GetParam();
  const qx740::IniDocument doc = qx740::IniDocument::FromBytes(c.before);
  const std::optional<QString> old = doc.Value(c.section, c.key);

  EXPECT_EQ(doc.WithValue(c.section, c.key, c.value), c.after);
  // The document stays as read: writing again gives the same file.
  EXPECT_EQ(doc.WithValue(c.section, c.key, c.value), c.after);
  EXPECT_EQ(doc.Value(c.section, c.key), old);
  EXPECT_EQ(qx740::IniDocument::FromBytes(c.after).Value(c.section, c.key),
            QString::fromUtf8(c.value));
}

// The UTF-16 case needs the helper, since a QByteArray made from a plain literal ends at the first
// zero byte. An empty file gets LF line ends, while the CR file has its last line ended with CR
// before the new header.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWithValueTest,
    testing::Values(
        WithValueCase{"KeyChanged", "[SYSTEM]\r\nLANGUAGE = ENG\r\nREMOTE=1\r\n", "system",
                      "language", "CHS", "[SYSTEM]\r\nLANGUAGE = CHS\r\nREMOTE=1\r\n"},
        WithValueCase{"KeyAddedToItsSection", "[SYSTEM]\nREMOTE=1\n\n[ENG]\nk=1\n", "SYSTEM",
                      "LANGUAGE", "CHS", "[SYSTEM]\nREMOTE=1\nLANGUAGE=CHS\n\n[ENG]\nk=1\n"},
        WithValueCase{"SectionAdded", "[ENG]\rk=1", "SYSTEM", "LANGUAGE", "CHS",
                      "[ENG]\rk=1\r[SYSTEM]\rLANGUAGE=CHS\r"},
        WithValueCase{"EmptyFile", "", "SYSTEM", "LANGUAGE", "CHS", "[SYSTEM]\nLANGUAGE=CHS\n"},
        WithValueCase{"Utf16", Utf16LeWithMark("[SYSTEM]\r\nLANGUAGE=ENG\r\n"), "SYSTEM",
                      "LANGUAGE", "中文", Utf16LeWithMark("[SYSTEM]\r\nLANGUAGE=中文\r\n")}),
    [](const testing::TestParamInfo<WithValueCase>& info) { return info.param.name; });

}  // namespace
