// The lines of an INI file as the reader classifies them, numbered as an
// editor numbers them, for messages that name a line.

#include <gtest/gtest.h>

#include <QStringEncoder>

#include "support/ini_document.h"

namespace {

using Kind = qx740::IniLine::Kind;

TEST(IniLinesTest, NumbersAndClassifiesEveryLine) {
  // CR LF, LF and CR alone each end one line.
  const auto lines =
      qx740::IniDocument::FromBytes("; note\r\n[ Net ]\nKey = \" a b \"\r\rjunk\n=value\n last=1")
          .Lines();
  ASSERT_EQ(lines.size(), 7);
  const Kind kinds[] = {Kind::kComment, Kind::kSection, Kind::kKey, Kind::kBlank,
                        Kind::kOther,   Kind::kOther,   Kind::kKey};
  for (qsizetype i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].number, i + 1);
    EXPECT_EQ(lines[i].kind, kinds[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[1].name, "Net");
  EXPECT_EQ(lines[2].name, "Key");
  EXPECT_EQ(lines[2].value, " a b ");  // as Value gives it
  EXPECT_EQ(lines[6].name, "last");
  EXPECT_EQ(lines[6].value, "1");
}

TEST(IniLinesTest, ReadsUtf16Lines) {
  QStringEncoder encoder(QStringConverter::Utf16LE);
  const QByteArray bytes =
      QByteArray("\xFF\xFE", 2) + QByteArray(encoder(QStringLiteral("[a]\r\nk=\u00e9\r\n")));
  const auto lines = qx740::IniDocument::FromBytes(bytes).Lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1].kind, Kind::kKey);
  EXPECT_EQ(lines[1].value, QStringLiteral("\u00e9"));
}

}  // namespace
