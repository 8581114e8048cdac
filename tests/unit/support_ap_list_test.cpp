// The access-point list of a WiFi scan reply: which lines become access
// points and how a line splits into fields, cut as bytes (the command-line
// tool) and as decoded text (the wizard) alike.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/ap_list.h"

namespace {

using Texts = std::vector<std::string>;

// Parses scan replies into lines and lines into tab-separated fields, once as bytes and once as
// UTF-16, and expects the same pieces from both. The parsers return views into their input, so
// Copied and Narrowed turn the results into owned strings that can be compared with the tables.
// LinesCase covers the first step and FieldsCase the second, including whether a line has enough
// fields.
Texts Copied(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// The same pieces cut from the text decoded (every case here is ASCII).
std::u16string Wide(std::string_view text) {
  // Widens char by char without decoding, which is right only for ASCII.
  return {text.begin(), text.end()};
}
Texts Narrowed(const std::vector<std::u16string_view>& views) {
  Texts texts;
  // Each unit is cut down to one char, so text beyond ASCII would not survive.
  for (const std::u16string_view view : views)
    texts.emplace_back(view.begin(), view.end());
  return texts;
}

struct LinesCase {
  const char* name;
  std::string reply;
  Texts lines;
};

class ApListLines : public testing::TestWithParam<LinesCase> {};

TEST_P(ApListLines, KeepsTheLinesBetweenHeaderAndLastLineFeed) {
  EXPECT_EQ(Copied(qx740::ParseApListLines(GetParam().reply)), GetParam().lines);
  // The temporary from Wide lives until the end of the full expression, so the views are still
  // valid when Narrowed copies them.
  EXPECT_EQ(Narrowed(qx740::ParseApListLines(Wide(GetParam().reply))), GetParam().lines);
}

// Everything up to the first line feed is the header and is dropped; after it, a line counts only
// if a line feed ends it. In LastLineWithoutLineFeedIsLost, A is therefore kept and B is not.
INSTANTIATE_TEST_SUITE_P(
    Replies, ApListLines,
    testing::Values(
        LinesCase{
            "OneNetwork", "mac\tch\tsig\tenc\tssid\nm\tx\ts\te\tNetA\n", {"m\tx\ts\te\tNetA"}},
        LinesCase{"HeaderOnly", "header\n", {}},
        LinesCase{"NoLineFeed", "header m\tx\ts\te\tNetA", {}}, LinesCase{"Empty", "", {}},
        LinesCase{"LastLineWithoutLineFeedIsLost",
                  "h\nA\tx\ts\te\tNetA\nB\tx\ts\te\tNetB",
                  {"A\tx\ts\te\tNetA"}},
        LinesCase{"OrderAndDuplicatesKept",
                  "h\n1\t\t\t\tSame\n2\t\t\t\tOther\n3\t\t\t\tSame\n",
                  {"1\t\t\t\tSame", "2\t\t\t\tOther", "3\t\t\t\tSame"}},
        LinesCase{
            "CarriageReturnStaysInTheLine", "h\r\nm\tx\ts\te\tNetA\r\n", {"m\tx\ts\te\tNetA\r"}},
        LinesCase{"EmptyLinesAreLines", "h\n\n\nm\tx\ts\te\tNetA\n", {"", "", "m\tx\ts\te\tNetA"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

struct FieldsCase {
  const char* name;
  std::string line;
  Texts fields;
  // True from five fields on, even if the last is empty.
  bool complete;
};

class ApLineFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(ApLineFields, CutsAtEveryTab) {
  EXPECT_EQ(Copied(qx740::SplitApLine(GetParam().line)), GetParam().fields);
  EXPECT_EQ(Narrowed(qx740::SplitApLine(Wide(GetParam().line))), GetParam().fields);
  EXPECT_EQ(qx740::IsCompleteApLine(GetParam().line), GetParam().complete);
  EXPECT_EQ(qx740::IsCompleteApLine(Wide(GetParam().line)), GetParam().complete);
}

// A line with n tabs gives n + 1 fields: EmptySsid has four tabs, so five fields and a complete
// line, while an empty line still gives one empty field.
INSTANTIATE_TEST_SUITE_P(
    Lines, ApLineFields,
    testing::Values(
        FieldsCase{"FiveFields", "m\tx\ts\te\tNetA", {"m", "x", "s", "e", "NetA"}, true},
        FieldsCase{"ExtraFieldsKept",
                   "m\tx\ts\te\tNetA\tmore\t",
                   {"m", "x", "s", "e", "NetA", "more", ""},
                   true},
        FieldsCase{"EmptySsid", "m\tx\ts\te\t", {"m", "x", "s", "e", ""}, true},
        FieldsCase{"FourFields", "m\tx\ts\te", {"m", "x", "s", "e"}, false},
        FieldsCase{"EmptyLine", "", {""}, false},
        FieldsCase{"SpacesAreNotSeparators",
                   "a b\tx\ts\te\tMy Net",
                   {"a b", "x", "s", "e", "My Net"},
                   true}),
    [](const testing::TestParamInfo<FieldsCase>& info) { return std::string(info.param.name); });

// Each column holds a text of its own, so a constant pointing at the wrong column shows up.
TEST(ApLineFieldPositions, NameTheColumnsOfTheReply) {
  const Texts fields = Copied(qx740::SplitApLine("mac\tunused\tsignal\tenc\tssid"));
  EXPECT_EQ(fields[qx740::kApFieldMac], "mac");
  EXPECT_EQ(fields[qx740::kApFieldSignal], "signal");
  EXPECT_EQ(fields[qx740::kApFieldEncryption], "enc");
  EXPECT_EQ(fields[qx740::kApFieldSsid], "ssid");
}

}  // namespace
