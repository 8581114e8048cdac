// Per-box values for qx740ctl apply: the CSV as RFC 4180 reads it, and each
// row put into the profile and checked again, its problems naming the row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/record_builders.h"
#include "provision/checks.h"
#include "provision/profile.h"
#include "provision_input_files.h"

namespace {

using qx740::provision::CheckValuesAgainst;
using qx740::provision::InputProblem;
using qx740::provision::kMostProblems;
using qx740::provision::LoadProfile;
using qx740::provision::LoadValues;
using qx740::provision::ProblemsCut;
using qx740::provision::Profile;
using qx740::provision::ValueTable;
using qx740::provision::WithValues;
using qx740::test::InputFolder;
using qx740::test::Printed;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Pair;

using namespace std::string_literals;
using namespace std::string_view_literals;

using Fields = std::vector<std::pair<std::string, std::string>>;

// UTF-16LE with its byte-order mark, unit by unit (a lone surrogate as
// given).
std::string Utf16(std::u16string_view units) {
  // Two bytes without a zero among them, so the char pointer constructor takes the whole mark.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : units) {
    // Splits the unit with the low byte first: the comma 0x002C becomes 2C 00. A row can add a
    // single byte after the result to get a file that ends in half a unit.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

struct GoodCsv {
  const char* name;
  std::string text;
  // Runs parallel to rows: lines[i] belongs to rows[i]. Lines count from 1 and include the header
  // and empty lines.
  std::vector<int> lines;  // each row's line
  // The fields stand in the header's column order, paired with the column name in lower case
  // whatever the file's spelling.
  std::vector<Fields> rows;
};

// Failures name the row, not its bytes.
inline void PrintTo(const GoodCsv& row, std::ostream* os) {
  *os << row.name;
}

class GoodCsvTest : public testing::TestWithParam<GoodCsv> {
 protected:
  InputFolder folder_;
};

const GoodCsv kGoodCsvs[] = {
    {"Plain",
     "device_sn,app_id\nSN-1,a\nSN-2,b\n",
     {2, 3},
     {{{"device_sn", "SN-1"}, {"app_id", "a"}}, {{"device_sn", "SN-2"}, {"app_id", "b"}}}},
    {"CrLfWithoutLastLineEnd",
     "Device_SN\r\nSN-1\r\nSN-2",
     {2, 3},
     {{{"device_sn", "SN-1"}}, {{"device_sn", "SN-2"}}}},
    {"OldMacLineEnds", "device_sn\rSN-1\r", {2}, {{{"device_sn", "SN-1"}}}},
    {"QuotesCommasAndDoubledMarks",
     "app_id,device_sn\n\"a,b\",\"say \"\"hi\"\"\"\n",
     {2},
     {{{"app_id", "a,b"}, {"device_sn", "say \"hi\""}}}},
    {"BlanksAroundPlainCellsDropped",
     "device_sn , app_id\n  SN-1 ,\" a \"\n",
     {2},
     {{{"device_sn", "SN-1"}, {"app_id", " a "}}}},
    {"EmptyLinesSkipped",
     "\ndevice_sn\n\nSN-1\n\r\n\nSN-2\n",
     {4, 7},
     {{{"device_sn", "SN-1"}}, {{"device_sn", "SN-2"}}}},
    {"QuotedLineBreakMovesLaterLines",
     "server_url,device_sn\n\"a\r\nb\",SN-1\nc,SN-2\n",
     {2, 4},
     {{{"server_url", "a\r\nb"}, {"device_sn", "SN-1"}},
      {{"server_url", "c"}, {"device_sn", "SN-2"}}}},
    {"EmptyCells",
     "device_sn,app_id,cfgfile\nSN-1,,\n",
     {2},
     {{{"device_sn", "SN-1"}, {"app_id", ""}, {"cfgfile", ""}}}},
    // Text in every length of UTF-8 sequence, and UTF-16 with a surrogate
    // pair: valid, so taken.
    {"Utf8Text",
     "device_sn\nCaf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x96\xA8\n",
     {2},
     {{{"device_sn", "Caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x96\xA8"}}}},
    {"Utf16LeMark",
     Utf16(u"device_sn\r\nSN=\xD83D\xDDA8\r"),
     {2},
     {{{"device_sn", "SN=\xF0\x9F\x96\xA8"}}}},
    {"Utf8Mark",
     "\xEF\xBB\xBF"
     "device_sn\nSN-1\n",
     {2},
     {{{"device_sn", "SN-1"}}}},
};

TEST_P(GoodCsvTest, GivesEachRowWithItsLine) {
  const GoodCsv& good = GetParam();
  std::vector<InputProblem> problems;
  const auto table = LoadValues(folder_.Write("values.csv", good.text), problems);
  ASSERT_TRUE(table) << testing::PrintToString(Printed(problems));
  EXPECT_TRUE(problems.empty());
  // Stops the test on a wrong count, as the loop below indexes the table by the expected rows.
  ASSERT_EQ(table->rows.size(), good.rows.size());
  for (size_t i = 0; i < good.rows.size(); ++i) {
    EXPECT_EQ(table->rows[i].line, good.lines[i]) << "row " << i;
    EXPECT_EQ(table->rows[i].fields, good.rows[i]) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GoodCsvTest, testing::ValuesIn(kGoodCsvs),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCsv {
  const char* name;
  std::string text;
  // Starts with ":LINE: " for a problem on a line and with ": " for one of the whole file, so that
  // the path can simply be put in front.
  std::vector<std::string> expected;  // after "<path>"
};

// Failures name the row, not its bytes.
inline void PrintTo(const BadCsv& row, std::ostream* os) {
  *os << row.name;
}

class BadCsvTest : public testing::TestWithParam<BadCsv> {
 protected:
  InputFolder folder_;
};

// The list as the message prints it. It is compared as text, so a new column or another order
// changes what the test expects.
const std::string kColumns =
    "device_sn, app_id, server_url, cfgfile, wifi_ssid, wifi_ip, wifi_mask, wifi_gateway, "
    "wifi_dns, wired_ip, wired_mask, wired_gateway, wired_dns";
const std::string kNul =
    "the line holds a NUL character (a zero byte), where the box would cut the text short";
const std::string kNotUtf8 = "the line is not valid UTF-8 text; save the file as UTF-8";
const std::string kNotUtf16 = "the line is not valid UTF-16 text; save the file as UTF-8";

const BadCsv kBadCsvs[] = {
    {"UnknownColumn",
     "device_sn,serial\nSN-1,2\n",
     {":1: unknown column 'serial'; the columns are " + kColumns}},
    {"ColumnTwice", "device_sn,DEVICE_SN\na,b\n", {":1: column 'device_sn' given twice"}},
    {"ColumnWithoutName", "device_sn,\na,b\n", {":1: column 2 has no name"}},
    {"WrongCellCounts",
     "device_sn,app_id\nSN-1\nSN-2,a\r\nSN-3,a,b\n",
     {":2: the row has 1 value, the header names 2 columns",
      ":4: the row has 3 values, the header names 2 columns"}},
    {"QuoteNotClosed", "device_sn\nSN-1\n\"SN-2\nSN-3\n", {":3: a quoted value is not closed"}},
    {"TextAfterQuote",
     "device_sn\n\"SN\"-1\n",
     {":2: text after a closing quotation mark; quote the whole value"}},
    {"QuoteInsidePlainCell",
     "device_sn\nSN\"1\n",
     {":2: a quotation mark inside an unquoted value; quote the value and write \"\" for the "
      "mark"}},
    {"Empty", "\r\n\n", {": is empty; its first row names the columns"}},
    {"HeaderOnly", "device_sn\n", {": has no rows below its header; give one row per box"}},
    {"EmptyKey",
     "device_sn,app_id\n,a\n",
     {":2: the row's key (device_sn) is empty; every row needs its own"}},
    // The box's fixed fields end at the first zero byte: both would be "QX".
    {"NulInCells", "device_sn\nQX\0A\n\"QX\r\n\0B\"\n"s, {":2: " + kNul, ":4: " + kNul}},
    {"Utf16Nul", Utf16(u"device_sn\r\nQX\0A\r\nQX\0B"sv), {":2: " + kNul, ":3: " + kNul}},
    // Windows-1252 "QX-\xE9" would reach the box as replacement characters.
    {"NotUtf8", "device_sn,app_id\nQX-\xE9,a\nQX-2,\xC3\n", {":2: " + kNotUtf8, ":3: " + kNotUtf8}},
    {"NotUtf8AfterMark",
     "\xEF\xBB\xBF"
     "device_sn\n\xC0\xAF\n",
     {":2: " + kNotUtf8}},
    // A high surrogate last on its line, a low one alone, half a unit.
    {"NotUtf16",
     Utf16(u"device_sn\nQX-\xD800\nQX-\xDC00-\n") + "Q",
     {":2: " + kNotUtf16, ":3: " + kNotUtf16, ":4: " + kNotUtf16}},
    // As Excel saves it in locales that write a decimal comma.
    {"SemicolonSeparated",
     "device_sn;server_url\nQX-1;a,b\nQX-2;c\n",
     {":1: the columns are separated by ';': save the file with commas as separators"}},
};

TEST_P(BadCsvTest, IsRefusedWithItsLines) {
  const BadCsv& bad = GetParam();
  std::vector<InputProblem> problems;
  const std::string path = folder_.Write("values.csv", bad.text);
  EXPECT_FALSE(LoadValues(path, problems));
  std::vector<std::string> expected;
  // The table holds no path, since the folder is only known once the test runs.
  for (const std::string& line : bad.expected)
    expected.push_back(path + line);
  // Exact in number and order, so a second complaint about the same line fails the row.
  EXPECT_THAT(Printed(problems), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, BadCsvTest, testing::ValuesIn(kBadCsvs),
                         [](const auto& info) { return std::string(info.param.name); });

// However broken a huge CSV is, the problems kept stay few: the first ones,
// and one that says the rest are left out. Whatever is read after that is
// refused too, its problems having no room.
TEST(ValuesProblemsTest, StopCollectingPastTheMost) {
  InputFolder folder;
  std::string text = "device_sn,app_id\n";
  for (int i = 0; i < 5000; ++i)
    text += "QX-" + std::to_string(i) + "\n";
  const std::string path = folder.Write("values.csv", text);
  std::vector<InputProblem> problems;
  EXPECT_FALSE(LoadValues(path, problems));
  // The one above the limit is the entry that says the rest was cut.
  ASSERT_EQ(problems.size(), kMostProblems + 1);
  EXPECT_TRUE(ProblemsCut(problems));
  // The notice has no line number and stands first, ahead of the problems that have one.
  EXPECT_EQ(problems.front().ToString(),
            path + ": more than 1000 problems; the rest are neither listed nor counted");
  for (size_t i = 1; i < problems.size(); ++i) {
    ASSERT_EQ(problems[i].ToString(), path + ":" + std::to_string(i + 1) +
                                          ": the row has 1 value, the header names 2 columns");
  }

  const std::string good = folder.Write("good.csv", "device_sn\nQX-1\n");
  // The file itself is valid, but the vector passed in is already full. Accepting the file would
  // be wrong, since a problem in it could no longer be recorded; the count stays as it was.
  EXPECT_FALSE(LoadValues(good, problems));
  EXPECT_EQ(problems.size(), kMostProblems + 1);
}

// A profile and a table of values put into it, row by row.
class WithValuesTest : public testing::Test {
 protected:
  // The base profile has [wired] with fixed addresses and [remote], but no [wifi]. The tests rely
  // on both: columns for the first two have something to replace, while a wifi column has nothing.
  void SetUp() override {
    std::vector<InputProblem> problems;
    profile_ = *LoadProfile(folder_.Write("profile.ini",
                                          "[wired]\n"
                                          "ip=10.0.0.5\nmask=255.0.0.0\ngateway=10.0.0.1\n"
                                          "dns=10.0.0.1\n"
                                          "[remote]\n"
                                          "app_id=shop\nserver_url=mqtt://a\n"),
                            problems);
    ASSERT_TRUE(problems.empty()) << testing::PrintToString(Printed(problems));
  }

  // Parses the text and reports a failure with its problems. ASSERT works only in functions that
  // return void, so this uses EXPECT and hands back an empty table. Its problems stay local, which
  // leaves problems_ to the calls under test.
  ValueTable Table(const std::string& text) {
    std::vector<InputProblem> problems;
    const auto table = LoadValues(folder_.Write("values.csv", text), problems);
    EXPECT_TRUE(table) << testing::PrintToString(Printed(problems));
    return table.value_or(ValueTable{});
  }

  // The expected message for values.csv; the argument brings its own line number, as in ":3: ...".
  std::string Csv(const std::string& what) const { return folder_.Path("values.csv") + what; }

  InputFolder folder_;
  Profile profile_;
  std::vector<InputProblem> problems_;
};

// A row replaces only what it has a column for. The device number, absent from the profile, is
// added, the address and URL are replaced, and the app id and mask stay as the profile has them.
TEST_F(WithValuesTest, PutsTheRowsValuesIn) {
  const ValueTable table = Table("device_sn,wired_ip,server_url\nSN-1,10.0.0.7,\"x\ny\"\n");
  const auto profile = WithValues(profile_, table, table.rows[0], problems_);
  ASSERT_TRUE(profile) << testing::PrintToString(Printed(problems_));
  EXPECT_EQ(profile->remote->deviceSn, "SN-1");
  EXPECT_EQ(profile->remote->appId, "shop");  // from the profile
  // The cell holds a bare line feed inside its quotation marks, and the box still gets CR LF, the
  // same as for a break spelt out in a profile.
  EXPECT_EQ(qx740::ServerUrlToBox(profile->remote->serverUrl), "x\r\ny");
  EXPECT_EQ(profile->wired->texts[0], "10.0.0.7");
  EXPECT_EQ(profile->wired->texts[1], "255.0.0.0");
}

TEST_F(WithValuesTest, ChecksTheRowAndNamesItsLine) {
  const ValueTable table = Table("device_sn,wired_mask\nSN-1,255.0.0.0\n" + std::string(33, 'n') +
                                 ",255.0.0.0\nSN-3,255.0.0\n");
  EXPECT_TRUE(WithValues(profile_, table, table.rows[0], problems_));
  EXPECT_FALSE(WithValues(profile_, table, table.rows[1], problems_));
  EXPECT_FALSE(WithValues(profile_, table, table.rows[2], problems_));
  // All three calls add to the same vector, so two entries also show that the good row reported
  // nothing.
  EXPECT_THAT(Printed(problems_), ElementsAre(Csv(":3: The Device SN is longer than 32 bytes."),
                                              Csv(":4: Wrong mask address entered")));
}

TEST_F(WithValuesTest, CountsAUrlLineBreakAsTwoBytes) {
  // 127 letters, a break and 127 letters are 255 characters, but the break is sent as two bytes,
  // which makes exactly 256. The second row adds one letter and comes to 257.
  const std::string url = std::string(127, 'u') + "\n" + std::string(127, 'u');
  const ValueTable table = Table("server_url\n\"" + url + "\"\n\"" + url + "u\"\n");
  EXPECT_TRUE(WithValues(profile_, table, table.rows[0], problems_));
  EXPECT_FALSE(WithValues(profile_, table, table.rows[1], problems_));
  EXPECT_THAT(Printed(problems_), ElementsAre(Csv(":4: The Server URL is longer than 256 bytes.")));
}

// A column can only change something the profile already sets up. This one has no [wifi] section,
// so both wifi columns are refused, while device_sn is fine because [remote] is there.
TEST_F(WithValuesTest, RefusesAColumnWithNothingToChange) {
  const ValueTable table = Table("device_sn,wifi_ssid,wifi_ip\nSN-1,Shop,10.0.0.9\n");
  EXPECT_FALSE(CheckValuesAgainst(profile_, table, problems_));
  const std::string inProfile = " in " + folder_.Path("profile.ini");
  EXPECT_THAT(Printed(problems_),
              ElementsAre(Csv(":1: column wifi_ssid needs an ssid in [wifi] (it asks for the WiFi "
                              "password)" +
                              inProfile),
                          Csv(":1: column wifi_ip needs address settings in [wifi] (dhcp, or ip, "
                              "mask, gateway and dns)" +
                              inProfile)));
  // The next call reports the same two problems again; without clearing, the count would be four.
  problems_.clear();
  // WithValues checks the columns itself too, so a caller that did not run CheckValuesAgainst
  // first is still refused.
  EXPECT_FALSE(WithValues(profile_, table, table.rows[0], problems_));
  EXPECT_EQ(problems_.size(), 2u);
}

}  // namespace
