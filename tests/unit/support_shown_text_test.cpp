// Texts from a box, the network or the box folder, as they are shown: no
// control that could drive a terminal or reorder the drawn text survives,
// everything else stays byte for byte.

#include <gtest/gtest.h>

#include <QString>
#include <cctype>
#include <string>

#include "support/shown_text.h"

namespace {

using qx740::LineBreaks;
using qx740::ShownText;

// One row serves both the byte test and the window test below. The texts are std::string, not char
// pointers, so that a row can hold a NUL byte.
struct Case {
  const char* name;
  std::string in;  // UTF-8 bytes
  LineBreaks breaks;
  std::string out;
};

// A hex escape takes in every hex digit that follows it, so literals are split where a digit or a
// letter a to f comes next. The NUL row gives its length, 6, because a bare literal would end at
// the NUL. A replaced character gives one question mark whatever its length, so the three bytes of
// U+202E become one, while stray bytes give one each.
const Case kCases[] = {
    {"plain text and other scripts stay", "V1.0 Büro 打印机 ✓", LineBreaks::kReplace,
     "V1.0 Büro 打印机 ✓"},
    {"escape sequences lose their ESC", "V1\x1b[2J\x1b]0;t\x07", LineBreaks::kReplace,
     "V1?[2J?]0;t?"},
    {"NUL, DEL and TAB", std::string("a\0b\x7f\tc", 6), LineBreaks::kReplace, "a?b?\tc"},
    {"one line: every break goes", "a\nb\r\nc\rd", LineBreaks::kReplace, "a?b??c?d"},
    {"kept breaks: LF and CR LF stay, a lone CR goes", "a\nb\r\nc\rd", LineBreaks::kKeep,
     "a\nb\r\nc?d"},
    {"escaped breaks: CR LF and LF are one \\n each, a lone CR \\r", "a\nb\r\nc\rd",
     LineBreaks::kEscape, "a\\nb\\nc\\rd"},
    {"escaped breaks: CR before CR LF, the other controls as ever", "a\r\r\n\x1b[2Jb\n",
     LineBreaks::kEscape, "a\\r\\n?[2Jb\\n"},
    {"C1 as UTF-8 (U+0080, CSI U+009B, U+009F)",
     "a\xc2\x80"
     "b\xc2\x9b"
     "31mc\xc2\x9f",
     LineBreaks::kReplace, "a?b?31mc?"},
    {"U+00A0 is the first character after C1",
     "a\xc2\xa0"
     "b",
     LineBreaks::kReplace,
     "a\xc2\xa0"
     "b"},
    {"right-to-left override U+202E",
     "LIVE\xe2\x80\xae"
     "1.0",
     LineBreaks::kReplace, "LIVE?1.0"},
    {"embeddings and overrides U+202A..U+202E",
     "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", LineBreaks::kKeep, "?????"},
    {"isolates U+2066..U+2069", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
     LineBreaks::kKeep, "????"},
    {"neighbours of the bidi controls stay (U+2029, U+202F, U+2065, U+206A)",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", LineBreaks::kReplace,
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    {"a raw 0x9B byte starts a control sequence on 8-bit terminals",
     "V\x9b"
     "2J",
     LineBreaks::kReplace, "V?2J"},
    {"stray bytes 0x80..0x9F go, other stray bytes stay", "\x80\x9f\xa0\xff\xfe",
     LineBreaks::kReplace, "??\xa0\xff\xfe"},
    {"a cut sequence before CSI: both bytes are stray", "\xe2\x9b", LineBreaks::kReplace, "\xe2?"},
    {"an overlong CSI (C1 written in two bytes too many) is no character", "\xe0\x82\x9b",
     LineBreaks::kReplace, "\xe0??"},
};

class ShownTextTest : public testing::TestWithParam<Case> {};

// The string_view argument picks the form for raw bytes, which must also cope with invalid UTF-8.
TEST_P(ShownTextTest, BytesOfATerminal) {
  EXPECT_EQ(ShownText(std::string_view(GetParam().in), GetParam().breaks), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownTextTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest wants letters, digits and underscores here, and no name
                           // twice, so rows whose names differ only in punctuation would clash.
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                           return name;
                         });

// The window's form of the same rule, on decoded text: every case whose
// input is valid UTF-8 gives the same result.
TEST(ShownText, TextOfTheWindowFollowsTheSameRule) {
  int compared = 0;
  for (const Case& c : kCases) {
    // Decoding puts U+FFFD in place of invalid bytes, so encoding again gives other bytes than the
    // row held.
    const QString in = QString::fromUtf8(c.in);
    if (in.toUtf8().toStdString() != c.in) continue;  // stray bytes: a terminal's matter
    EXPECT_EQ(ShownText(QStringView(in), c.breaks), QString::fromUtf8(c.out)) << c.name;
    ++compared;
  }
  // Of the 17 rows, 13 are valid UTF-8 and get this far. The floor keeps the test from passing
  // because nearly everything was skipped.
  EXPECT_GE(compared, 10);
}

TEST(EscapeUnsafeInJson, ControlsBecomeEscapesAndTheDocumentKeepsItsValues) {
  const std::string json =
      "{\"version\":\"LIVE\xe2\x80\xae"
      "1.0\",\"printer\":\"a\xc2\x9b"
      "b\x7f\","
      "\"name\":\"Büro \xe2\x81\xa6x\\u001b\"}";
  EXPECT_EQ(qx740::EscapeUnsafeInJson(json),
            "{\"version\":\"LIVE\\u202e1.0\",\"printer\":\"a\\u009bb\\u007f\","
            "\"name\":\"Büro \\u2066x\\u001b\"}");
}

}  // namespace
