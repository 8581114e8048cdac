// Text helpers: substring counting, the dotted-address check, cutting at a
// separator.

#include <gtest/gtest.h>

#include "case_name.h"
#include "support/text.h"

// Table tests for three functions on QString: counting a substring, checking a dotted address and
// cutting at a separator. Each has its own case struct and suite, and a test turns the literals of
// one row into QString, calls the function and compares the result with that row. PrintTo adds
// quotation marks so that blanks at the ends show in failure messages. It stands outside the
// unnamed namespace because gtest finds it through the namespace of QString, the global one.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// The sought text comes first, as in the call. Both are of one type, so swapped fields would still
// compile.
struct SubStrCase {
  const char16_t* sought;
  const char16_t* text;
  int32_t count;
};

class GetSubStrCountTest : public testing::TestWithParam<SubStrCase> {};

// Occurrences may overlap: aa begins at positions 0, 1 and 2 of aaaa, which gives 3. The search
// therefore has to go on one character after a match begins, not after it ends.
TEST_P(GetSubStrCountTest, CountsEveryOccurrence) {
  const SubStrCase& c = GetParam();
  EXPECT_EQ(GetSubStrCount(QString::fromUtf16(c.sought), QString::fromUtf16(c.text)), c.count)
      << QString::fromUtf16(c.sought).toStdString() << " in "
      << QString::fromUtf16(c.text).toStdString();
}

// The codes of [ and { differ by 0x20, just as those of a capital and its small letter do, so
// folding by that bit alone would count 2 in the bracket case. An empty sought text counts 0, not
// one match at each position.
INSTANTIATE_TEST_SUITE_P(Cases, GetSubStrCountTest,
                         testing::Values(SubStrCase{u".", u"192.168.1.1", 3},
                                         SubStrCase{u"ab", u"xAbAB",
                                                    2},  // ASCII letters in any case
                                         SubStrCase{u"aa", u"aaaa", 3},  // overlapping occurrences
                                         SubStrCase{u"AA", u"aaaa", 3},  //
                                         SubStrCase{u"", u"abc", 0},     //
                                         SubStrCase{u"a", u"", 0},       //
                                         SubStrCase{u"", u"", 0},        //
                                         SubStrCase{u"abc", u"ab", 0},   // longer than the text
                                         SubStrCase{u"é", u"éÉé", 2},    // non-ASCII: own case only
                                         SubStrCase{u"ä", u"Ä", 0},      //
                                         SubStrCase{u"[", u"{[", 1},     // no folding beyond a-z
                                         SubStrCase{u"中", u"中文中", 2}),
                         [](const testing::TestParamInfo<SubStrCase>& info) {
                           return qx740::test::CaseName(info.index,
                                                        QString::fromUtf16(info.param.sought) +
                                                            QStringLiteral(" in ") +
                                                            QString::fromUtf16(info.param.text));
                         });

struct AddressCase {
  const char16_t* text;
  bool legal;
};

class IsLegalIPTest : public testing::TestWithParam<AddressCase> {};

// A named function, since both the legal and the illegal table use it.
std::string AddressCaseName(const testing::TestParamInfo<AddressCase>& info) {
  return qx740::test::CaseName(info.index, QString::fromUtf16(info.param.text));
}

TEST_P(IsLegalIPTest, AcceptsOnlyFourPartAddresses) {
  const QString text = QString::fromUtf16(GetParam().text);
  EXPECT_EQ(IsLegalIP(text), GetParam().legal) << '"' << text.toStdString() << '"';
}

// A leading 0 makes a part octal and 0x makes it hexadecimal: 010 is 8, 0377 is 3*64 + 7*8 + 7 =
// 255, and 0x0ff is 255 as well. Each part may reach 255, but not all four at once.
INSTANTIATE_TEST_SUITE_P(Legal, IsLegalIPTest,
                         testing::Values(AddressCase{u"192.168.1.1", true},
                                         AddressCase{u"0.0.0.0", true},
                                         AddressCase{u"255.255.255.254", true},
                                         AddressCase{u"010.0.0.1", true},    // octal first part (8)
                                         AddressCase{u"0377.0.0.1", true},   // octal 255
                                         AddressCase{u"00.0.0.0", true},     //
                                         AddressCase{u"0x7f.0.0.1", true},   // hexadecimal
                                         AddressCase{u"0X7F.0.0.1", true},   //
                                         AddressCase{u"0x0ff.1.1.1", true},  //
                                         AddressCase{u"1.2.3.0xfe", true}),
                         AddressCaseName);

INSTANTIATE_TEST_SUITE_P(
    Illegal, IsLegalIPTest,
    testing::Values(AddressCase{u"255.255.255.255", false},     // the failure value
                    AddressCase{u"0xff.0377.255.0XFF", false},  // the same value spelt otherwise
                    AddressCase{u"192.168.1", false},           // two dots
                    AddressCase{u"1.2.3.4.5", false},           // four dots
                    AddressCase{u"256.1.1.1", false},           //
                    AddressCase{u"1.2.3.256", false},           //
                    AddressCase{u"0x100.1.1.1", false},         //
                    AddressCase{u"0400.1.1.1", false},          // octal 256
                    AddressCase{u"99999999999.1.1.1", false},   // no wrap-around
                    AddressCase{u"08.1.1.1", false},            // 8 is no octal digit
                    AddressCase{u"1.2.3.09", false},            //
                    AddressCase{u"0x.1.2.3", false},            // no hexadecimal digit
                    AddressCase{u"1.2.3.0x", false},            //
                    AddressCase{u"1.2.3.0xg", false},           //
                    AddressCase{u"1..2.3", false},              // empty parts
                    AddressCase{u".1.2.3", false},              //
                    AddressCase{u"1.2.3.", false},              //
                    AddressCase{u"...", false},                 //
                    AddressCase{u"", false},                    //
                    AddressCase{u"1.2.3.4 x", false},           // nothing after the fourth number
                    AddressCase{u"1.2.3.4 ", false},            //
                    AddressCase{u"1.2.3.4\n", false},           //
                    AddressCase{u"1.2.3.4x", false},            //
                    AddressCase{u" 1.2.3.4", false},            //
                    AddressCase{u"1. 2.3.4", false},            //
                    AddressCase{u"-1.2.3.4", false},            // no signs
                    AddressCase{u"+1.2.3.4", false},            //
                    AddressCase{u"a.b.c.d", false},             //
                    AddressCase{u"\uFF11.2.3.4", false},        // full-width digit
                    AddressCase{u"1.2.3,4.5", false}),
    AddressCaseName);

TEST(IsLegalIPTest, RefusesATextThatGoesOnAfterAZeroCharacter) {
  QString text = QStringLiteral("1.2.3.4");
  text.append(QChar(u'\0')).append(u'5');
  EXPECT_FALSE(IsLegalIP(text));
}

struct SplitCase {
  const char* text;
  const char* separator;
  QStringList items;
};

class StrToListTest : public testing::TestWithParam<SplitCase> {};

// A text with n separators gives n + 1 items: a,b,,c has three commas and four items, one of them
// empty. Empty items are kept at both ends too, so a position in the list matches a position in
// the text.
TEST_P(StrToListTest, CutsAtEverySeparator) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(StrToList(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)), c.items)
      << '"' << c.text << "\" at \"" << c.separator << '"';
}

// Unlike GetSubStrCount, cutting uses each character once and minds letter case: a---b is cut at
// the first two dashes and leaves -b, and a capital X is no separator when x is asked for. An
// empty separator cuts nowhere and gives the whole text as one item.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToListTest,
    testing::Values(SplitCase{"a,b,,c", ",", {"a", "b", "", "c"}},  //
                    SplitCase{"a,", ",", {"a", ""}},                //
                    SplitCase{",a", ",", {"", "a"}},                //
                    SplitCase{"", ",", {""}},                       // one empty item
                    SplitCase{"abc", ",", {"abc"}},                 //
                    SplitCase{"a--b--", "--", {"a", "b", ""}},      //
                    SplitCase{"a---b", "--", {"a", "-b"}},          // left to right, no overlap
                    SplitCase{"a----b", "--", {"a", "", "b"}},      //
                    SplitCase{"aXbxc", "x", {"aXb", "c"}},          // exact case
                    SplitCase{"a,b", "", {"a,b"}},                  // empty separator
                    SplitCase{"", "", {""}}),
    [](const testing::TestParamInfo<SplitCase>& info) {
      // Text and separator both go into the name, as several rows share one of the two, and the
      // index tells apart rows that differ only in punctuation.
      return qx740::test::CaseName(info.index, QString::fromUtf8(info.param.text) +
                                                   QStringLiteral(" by ") +
                                                   QString::fromUtf8(info.param.separator));
    });

}  // namespace
