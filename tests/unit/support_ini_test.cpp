// INI files with private-profile semantics: reading, the three encodings,
// and writing one key while keeping everything else.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "case_name.h"
#include "support/ini.h"
#include "support/ini_document.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// Checks IniFile on real files: the fixture writes given bytes into a temporary directory, IniFile
// reads or rewrites the file by its path, and the test compares values or the raw bytes left on
// disk. The suites with parameters derive from IniFileTest to reuse its helpers. Each write case
// runs in three encodings, and the whole file is compared. The byte order marks are kept apart
// from Utf16Le, so that a test can also write UTF-16 text without its mark.
QByteArray Utf16Le(const QString& text) {
  QStringEncoder encoder(QStringConverter::Utf16LE);
  return encoder(text);
}

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16Mark("\xFF\xFE", 2);

// gtest builds a new fixture object for each test, so no test sees the files of another.
class IniFileTest : public testing::Test {
 protected:
  QString PathOf(const QString& name) const { return dir_.filePath(name); }

  // Gives back the full path, ready for the IniFile constructor. The file is flushed and closed
  // when the local QFile goes away on return, so a reader opened afterwards sees all bytes. EXPECT
  // is used because ASSERT cannot stand in a function that returns a value.
  QString WriteFile(const QByteArray& bytes, const QString& name = QStringLiteral("config.ini")) {
    QFile file(PathOf(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  // Opened without the Text flag, so line ends arrive as they are on disk and can be compared byte
  // for byte.
  QByteArray ReadFile(const QString& name = QStringLiteral("config.ini")) const {
    QFile file(PathOf(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  // Deletes the directory and what is in it when the fixture is destroyed.
  QTemporaryDir dir_;
};

// The file itself mixes its letter case, and the lookups are all capitals or all small, so neither
// side may depend on spelling.
TEST_F(IniFileTest, FindsSectionsAndKeysInAnyLetterCase) {
  const qx740::IniFile ini(WriteFile("[System]\nLanguage=ENG\n[ENG]\nBtn1=Apply\n"));
  EXPECT_EQ(ini.ReadString("SYSTEM", "LANGUAGE", "CHS"), "ENG");
  EXPECT_EQ(ini.ReadString("system", "language", "CHS"), "ENG");
  EXPECT_EQ(ini.ReadString("eng", "btn1", "btn1"), "Apply");
}

TEST_F(IniFileTest, GivesTheDefaultForWhatIsMissing) {
  const qx740::IniFile ini(WriteFile("[SYSTEM]\nLANGUAGE=ENG\nnoequals\n"));
  EXPECT_EQ(ini.ReadString("SYSTEM", "MQTT_ID", "none"), "none");  // key
  EXPECT_EQ(ini.ReadString("OTHER", "LANGUAGE", "CHS"), "CHS");    // section
  EXPECT_EQ(ini.ReadString("SYSTEM", "noequals", "d"), "d");       // line without =
  const qx740::IniFile missing(PathOf("absent.ini"));
  EXPECT_EQ(missing.ReadString("SYSTEM", "LANGUAGE", "CHS"), "CHS");
  EXPECT_FALSE(QFile::exists(PathOf("absent.ini")));  // reading creates nothing
}

// The search takes the first match in file order but does not stop at the end of the first [A]:
// k=third under [a] loses to k=first, while only=late is still found there.
TEST_F(IniFileTest, KeysBelongToTheirOwnSectionAndTheFirstOneWins) {
  const qx740::IniFile ini(
      WriteFile("top=orphan\n[A]\nk=first\nk=second\n[B]\nk=other\n[a]\nk=third\nonly=late\n"));
  EXPECT_EQ(ini.ReadString("A", "k", ""), "first");
  EXPECT_EQ(ini.ReadString("B", "k", ""), "other");
  EXPECT_EQ(ini.ReadString("A", "only", ""), "late");  // a repeated section still counts
  // A line above the first header belongs to no section, and an empty section name does not reach
  // it.
  EXPECT_EQ(ini.ReadString("", "top", "none"), "none");
}

TEST_F(IniFileTest, TrimsBlanksAroundNamesAndValues) {
  const qx740::IniFile ini(WriteFile(" [ SYSTEM ] \r\n  MQTT_ID = 12 34 \r\nEMPTY=\r\n"));
  EXPECT_EQ(ini.ReadString("SYSTEM", "MQTT_ID", ""), "12 34");
  // A key with nothing after the equals sign is present, so it gives an empty text and not the
  // default.
  EXPECT_EQ(ini.ReadString("SYSTEM", "EMPTY", "default"), "");
}

// The order of the two steps shows in q. If the cut came first, the value would shrink to a
// quotation mark and 2046 x, with no closing mark left to make a pair.
TEST_F(IniFileTest, CutsValuesAt2047Characters) {
  const QString longValue(3000, u'x');
  const qx740::IniFile ini(
      WriteFile("[S]\nk=" + longValue.toUtf8() + "\nq=\"" + longValue.toUtf8() + "\"\n"));
  EXPECT_EQ(ini.ReadString("S", "k", ""), QString(2047, u'x'));
  // The quotation marks go first, then the value is cut.
  EXPECT_EQ(ini.ReadString("S", "q", ""), QString(2047, u'x'));
}

struct QuoteCase {
  const char* line;  // as a hand-edited file holds it, after "k="
  const char* read;  // as the Windows reader hands it over
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
  *os << c.line;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside that of IniFileTest.
class IniQuoteTest : public IniFileTest, public testing::WithParamInterface<QuoteCase> {};

// Both ways of reading, key by key and a whole section (the captions).
TEST_P(IniQuoteTest, OnePairOfSurroundingQuotesGoes) {
  const QByteArray file = QByteArray("[SYSTEM]\r\nk=") + GetParam().line + "\r\n";
  const qx740::IniFile ini(WriteFile(file));
  EXPECT_EQ(ini.ReadString("SYSTEM", "k", "missing"), QString::fromUtf8(GetParam().read));
  EXPECT_EQ(qx740::IniDocument::FromBytes(file).Section("system").Value("K"),
            QString::fromUtf8(GetParam().read));
}

// A pair is the same mark at both ends after the outer blanks are trimmed, which is why the blanks
// inside " padded " stay. Only one layer goes, so ""twice"" keeps its inner marks. A single mark
// cannot open and close at once and stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Values, IniQuoteTest,
    testing::Values(QuoteCase{"\"ENG\"", "ENG"}, QuoteCase{"'ENG'", "ENG"},
                    QuoteCase{"\"Front desk\"", "Front desk"},
                    QuoteCase{"  \" padded \"  ", " padded "}, QuoteCase{"\"\"", ""},
                    QuoteCase{"''", ""}, QuoteCase{"\"", "\""}, QuoteCase{"'", "'"},
                    QuoteCase{"\"mixed'", "\"mixed'"}, QuoteCase{"\"\"twice\"\"", "\"twice\""},
                    QuoteCase{"'\"inner\"'", "\"inner\""}, QuoteCase{"a \"b\"", "a \"b\""},
                    QuoteCase{"\"a\" b", "\"a\" b"}, QuoteCase{"\"打印\"", "打印"}),
    [](const testing::TestParamInfo<QuoteCase>& info) {
      // Test names must be unique and may hold only letters, digits and underscores, so the raw
      // line cannot serve as a name.
      return qx740::test::CaseName(info.index, QString::fromUtf8(info.param.line));
    });

struct EncodingCase {
  const char* name;
  QByteArray bytes;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.name;
}

class IniEncodingTest : public IniFileTest, public testing::WithParamInterface<EncodingCase> {};

// The key lbl9 stands on the line after TITLE, so it is found, and the title ends where it should,
// only if the line end of that encoding was recognised.
TEST_P(IniEncodingTest, ReadsChineseText) {
  const qx740::IniFile ini(WriteFile(GetParam().bytes));
  EXPECT_EQ(ini.ReadString("chs", "title", ""), QStringLiteral("打印服务器"));
  EXPECT_EQ(ini.ReadString("CHS", "lbl9", ""), "ENG");
}

// The constants derived from this one are built at program start in the order they are written, so
// it must stay above them.
const QString kChinese = QStringLiteral("[CHS]\r\nTITLE=打印服务器\r\nlbl9=ENG\r\n");

// Lines that end in CR alone, as an old Mac editor writes them, and in all
// three ways at once.
const QString kChineseCr = QString(kChinese).replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
// The header ends in CR, the title in LF and the last line in CR LF.
const QString kChineseMixed = QStringLiteral("[CHS]\rTITLE=打印服务器\nlbl9=ENG\r\n");

// The Local8Bit cases use the encoding of the system that runs the tests, so they need a locale
// that can hold the Chinese characters.
INSTANTIATE_TEST_SUITE_P(
    Encodings, IniEncodingTest,
    testing::Values(EncodingCase{"Utf16LeWithMark", kUtf16Mark + Utf16Le(kChinese)},
                    EncodingCase{"Utf8WithMark", kUtf8Mark + kChinese.toUtf8()},
                    EncodingCase{"Local8Bit", kChinese.toLocal8Bit()},
                    EncodingCase{"Utf16LeCrOnly", kUtf16Mark + Utf16Le(kChineseCr)},
                    EncodingCase{"Utf8CrOnly", kUtf8Mark + kChineseCr.toUtf8()},
                    EncodingCase{"Local8BitCrOnly", kChineseCr.toLocal8Bit()},
                    EncodingCase{"Local8BitMixedLineEnds", kChineseMixed.toLocal8Bit()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, ReadsTheBomOnlyAtTheStart) {
  // A UTF-16 text without its mark is not UTF-16: its bytes hold zeros and
  // the key is not found.
  const qx740::IniFile ini(WriteFile(Utf16Le(kChinese)));
  // In UTF-16LE each ASCII letter is followed by a zero byte, so read as 8-bit text the name is no
  // longer the four characters lbl9.
  EXPECT_EQ(ini.ReadString("CHS", "lbl9", "none"), "none");
}

struct BoolCase {
  const char* value;
  bool expected;
};

class IniReadBoolTest : public IniFileTest, public testing::WithParamInterface<BoolCase> {};

TEST_P(IniReadBoolTest, NonZeroNumbersAreTrue) {
  const qx740::IniFile ini(WriteFile(QByteArray("[SYSTEM]\nREMOTE=") + GetParam().value + "\n"));
  // The default must not leak through for a key that is present.
  EXPECT_EQ(ini.ReadBool("SYSTEM", "REMOTE", false), GetParam().expected);
  EXPECT_EQ(ini.ReadBool("SYSTEM", "REMOTE", true), GetParam().expected);
}

// The whole value must be a number: 1a, and 0x without digits, count as false. The number of
// twenty nines does not fit 64 bits and must still be true, so an overflow may not end up as zero.
// An unpaired quotation mark stays in the value and spoils the number.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadBoolTest,
    testing::Values(BoolCase{"1", true}, BoolCase{"0x10", true}, BoolCase{"0X1", true},
                    BoolCase{"-1", true}, BoolCase{"99999999999999999999", true},
                    BoolCase{"0", false}, BoolCase{"0x0", false}, BoolCase{"", false},
                    BoolCase{"yes", false}, BoolCase{"true", false}, BoolCase{"0x", false},
                    BoolCase{"1a", false}, BoolCase{"-", false},
                    // As the Windows reader hands the value over:
                    // without its pair of quotation marks.
                    BoolCase{"\"1\"", true}, BoolCase{"'0x10'", true}, BoolCase{"\"0\"", false},
                    BoolCase{"\"\"", false}, BoolCase{"\"yes\"", false}, BoolCase{"\"1", false},
                    BoolCase{"\"1'", false}),
    [](const testing::TestParamInfo<BoolCase>& info) {
      return qx740::test::CaseName(info.index, QString::fromUtf8(info.param.value));
    });

// Together with the test above, this shows that the default is used only when the key is absent,
// not when its value is no number.
TEST_F(IniFileTest, ReadBoolGivesTheDefaultForAMissingKey) {
  const qx740::IniFile ini(WriteFile("[SYSTEM]\n"));
  EXPECT_TRUE(ini.ReadBool("SYSTEM", "REMOTE", true));
  EXPECT_FALSE(ini.ReadBool("SYSTEM", "REMOTE", false));
}

// The texts before and after are kept decoded, so one case serves every encoding. readBack is
// separate from value because writing may change what is stored: line breaks turn into blanks and
// outer blanks go.
struct WriteCase {
  const char* name;
  QString before;
  const char* section;
  const char* key;
  const char* value;
  QString after;
  const char* readBack;  // what reading the key gives afterwards
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

// Writing is checked byte for byte, in each of the three encodings.
class IniWriteTest : public IniFileTest,
                     public testing::WithParamInterface<std::tuple<WriteCase, int>> {
 protected:
  // The numbers must stay in step with the names in WriteCaseName and with the values 0, 1 and 2
  // given to Combine.
  static QByteArray Encoded(const QString& text, int encoding) {
    switch (encoding) {
      case 0:
        return kUtf16Mark + Utf16Le(text);
      case 1:
        return kUtf8Mark + text.toUtf8();
      default:
        return text.toLocal8Bit();
    }
  }
};

TEST_P(IniWriteTest, ChangesOnlyWhatItMust) {
  const auto& [c, encoding] = GetParam();
  qx740::IniFile ini(WriteFile(Encoded(c.before, encoding)));
  QString error;
  // ASSERT ends the test here, since comparing the file after a failed write would only add noise.
  ASSERT_TRUE(ini.WriteString(c.section, c.key, QString::fromUtf8(c.value), &error))
      << error.toStdString();
  // Comparing the whole file also proves that the mark stays at the start and that untouched lines
  // keep their line ends.
  EXPECT_EQ(ReadFile(), Encoded(c.after, encoding));
  EXPECT_EQ(ini.ReadString(c.section, c.key, "missing"), QString::fromUtf8(c.readBack));
}

// The suffix keeps the three runs of one case apart, as in ChangesAKey_Utf8.
std::string WriteCaseName(const testing::TestParamInfo<std::tuple<WriteCase, int>>& info) {
  static const char* const kEncodings[] = {"Utf16Le", "Utf8", "Local8Bit"};
  return std::string(std::get<0>(info.param).name) + "_" + kEncodings[std::get<1>(info.param)];
}

// Two details matter to the cases below: the blanks around the equals sign of LANGUAGE, which a
// change of value must keep, and the empty line before [OTHER], above which a new key of [SYSTEM]
// has to go.
const QString kConfig = QStringLiteral(
    "; settings\r\n[SYSTEM]\r\nLANGUAGE = CHS\r\nMQTT_ID=序列\r\n\r\n[OTHER]\r\nx=1\r\n");

// Added lines take the line end the file already uses, and an unfinished last line is ended first.
// A break inside a value becomes a blank, since a\nb=c written as it is would create a second key
// b. The value 'as is' is wrapped in double quotation marks, because the reader would otherwise
// strip its own single ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    testing::Combine(
        testing::Values(
            WriteCase{"ChangesAKey", kConfig, "system", "language", "ENG",
                      QStringLiteral("; settings\r\n[SYSTEM]\r\nLANGUAGE = ENG\r\nMQTT_ID=序列\r\n"
                                     "\r\n[OTHER]\r\nx=1\r\n"),
                      "ENG"},
            WriteCase{"AddsAKeyAtTheEndOfItsSection", kConfig, "SYSTEM", "REMOTE", "1",
                      QStringLiteral("; settings\r\n[SYSTEM]\r\nLANGUAGE = CHS\r\nMQTT_ID=序列\r\n"
                                     "REMOTE=1\r\n\r\n[OTHER]\r\nx=1\r\n"),
                      "1"},
            WriteCase{"AddsASection", kConfig, "NEW", "k", "值",
                      kConfig + QStringLiteral("[NEW]\r\nk=值\r\n"), "值"},
            WriteCase{"EndsAnUnfinishedLastLine", QStringLiteral("[SYSTEM]\nLANGUAGE=CHS"),
                      "SYSTEM", "MQTT_ID", "7",
                      QStringLiteral("[SYSTEM]\nLANGUAGE=CHS\nMQTT_ID=7\n"), "7"},
            WriteCase{"KeepsALineBreakOutOfTheValue", QStringLiteral("[S]\n"), "S", "k", "a\nb=c",
                      QStringLiteral("[S]\nk=a b=c\n"), "a b=c"},
            WriteCase{"KeepsALoneCrOutOfTheValue", QStringLiteral("[S]\r"), "S", "k", "a\rb=c",
                      QStringLiteral("[S]\rk=a b=c\r"), "a b=c"},
            WriteCase{"ChangesAKeyOfACrOnlyFile", QStringLiteral("[SYSTEM]\rLANGUAGE=CHS\rx=1\r"),
                      "SYSTEM", "LANGUAGE", "ENG", QStringLiteral("[SYSTEM]\rLANGUAGE=ENG\rx=1\r"),
                      "ENG"},
            WriteCase{"AddsAKeyAndASectionToACrOnlyFile", QStringLiteral("[SYSTEM]\rLANGUAGE=CHS"),
                      "OTHER", "k", "v", QStringLiteral("[SYSTEM]\rLANGUAGE=CHS\r[OTHER]\rk=v\r"),
                      "v"},
            WriteCase{"ChangesAQuotedValue", QStringLiteral("[SYSTEM]\nLANGUAGE=\"CHS\"\n"),
                      "SYSTEM", "LANGUAGE", "ENG", QStringLiteral("[SYSTEM]\nLANGUAGE=ENG\n"),
                      "ENG"},
            WriteCase{"KeepsTheQuotesOfAQuotedValue", QStringLiteral("[S]\n"), "S", "k",
                      " 'as is' ", QStringLiteral("[S]\nk=\"'as is'\"\n"), "'as is'"}),
        testing::Values(0, 1, 2)),
    WriteCaseName);

// The bytes FF FE do not open the file, so they are no mark here, and C3 before a line end is a
// broken UTF-8 sequence. Decoding the file to text and encoding it again could replace them, so
// the old bytes must come through unchanged in front of the new line.
TEST_F(IniFileTest, KeepsBytesThatAreNoValidText) {
  const QByteArray before("[S]\n\xff\xfe junk\xc3\n");
  qx740::IniFile ini(WriteFile(before));
  // A caller that wants no message may pass null for the error when the write succeeds.
  ASSERT_TRUE(ini.WriteString("S", "k", "v", nullptr));
  EXPECT_EQ(ReadFile(), before + "k=v\n");
}

TEST_F(IniFileTest, CreatesAMissingFile) {
  qx740::IniFile ini(PathOf("config.ini"));
  QString error;
  ASSERT_TRUE(ini.WriteString("SYSTEM", "LANGUAGE", "ENG", &error));
  // With no existing line to copy from, a new file gets LF line ends and no byte order mark.
  EXPECT_EQ(ReadFile(), "[SYSTEM]\nLANGUAGE=ENG\n");
}

TEST_F(IniFileTest, ReportsAFileThatCannotBeCreated) {
  // An ordinary file stands where a directory is needed, so creation fails for every user, the
  // superuser included.
  WriteFile("not a directory", "plain");
  const QString fileName = PathOf("plain/config.ini");
  qx740::IniFile ini(fileName);
  QString error;
  EXPECT_FALSE(ini.WriteString("SYSTEM", "LANGUAGE", "ENG", &error));
  EXPECT_TRUE(error.startsWith("Cannot create file " + fileName + ". ")) << error.toStdString();
  // The reason after the prefix comes in no fixed wording, so the test asks only that there is
  // one.
  EXPECT_GT(error.size(), QString("Cannot create file " + fileName + ". ").size());
}

TEST_F(IniFileTest, ReportsAReadOnlyDirectoryAndKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const QByteArray before("[SYSTEM]\nLANGUAGE=CHS\n");
  const QString fileName = WriteFile(before);
  // The directory loses its write permission but keeps the execute one, without which the file
  // inside could not be reached. The file's own permissions are left alone, so the failure
  // expected below comes from creating an entry in the directory.
  QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  qx740::IniFile ini(fileName);
  QString error;
  const bool written = ini.WriteString("SYSTEM", "LANGUAGE", "ENG", &error);
  // Restored before any check, so that the directory can be cleaned up and read whatever the
  // outcome.
  QFile::setPermissions(dir_.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "Cannot create file " + fileName + ". Permission denied");
  EXPECT_EQ(ReadFile(), before);
}

}  // namespace
