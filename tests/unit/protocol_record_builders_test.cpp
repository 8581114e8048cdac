// The request builders: one table of texts given and the record's bytes
// (or the problem) they make.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <variant>

#include "protocol/record_builders.h"
#include "protocol/record_layout.h"

namespace {

using qx740::FieldProblem;
using Bytes = std::vector<uint8_t>;

// A built record as bytes, or the problem's message.
struct Built {
  Bytes bytes;
  std::string problem;
};

template <typename Record>
Built Result(const std::variant<Record, FieldProblem>& built) {
  if (const auto* problem = std::get_if<FieldProblem>(&built)) return {{}, problem->message};
  const auto* p = reinterpret_cast<const uint8_t*>(&std::get<Record>(built));
  return {{p, p + sizeof(Record)}, {}};
}

// Expected bytes: size zero bytes with each text at its place.
struct Put {
  size_t offset;
  std::string bytes;
};

Bytes Record(size_t size, std::initializer_list<Put> puts) {
  Bytes bytes(size, 0);
  for (const Put& put : puts)
    std::memcpy(bytes.data() + put.offset, put.bytes.data(), put.bytes.size());
  return bytes;
}

struct BuilderCase {
  const char* name;
  std::function<Built()> build;
  Bytes expected;       // empty when a problem is expected
  std::string problem;  // the message, else empty
};

const std::string k256(256, 'u');

// n bytes of text and a line break.
std::string Line(size_t n) {
  std::string text(n, 'u');
  text.push_back('\n');
  return text;
}

// clang-format off
const BuilderCase kCases[] = {
  {"RemoteFieldsAtTheirPlaces",
   [] { return Result(qx740::BuildRemoteParams({"mqtt.ini", "id", "key", "mqtt://h", "SN-1"})); },
   Record(576, {{0, "mqtt.ini"}, {32, "id"}, {160, "key"}, {288, "mqtt://h"}, {544, "SN-1"}}), ""},
  {"EveryUrlLineBreakIsCrLf",
   [] { return Result(qx740::BuildRemoteParams({"c", "", "", "a\nb\r\nc\rd", ""})); },
   Record(576, {{0, "c"}, {288, "a\r\nb\r\nc\r\nd"}}), ""},
  {"UrlAsTheBoxHeldItGoesBackUnchanged",
   [] { return Result(qx740::BuildRemoteParams({"c", "", "", "a\nb", "", true})); },
   Record(576, {{0, "c"}, {288, "a\nb"}}), ""},
  {"UrlFillingItsFieldHasNoZero",
   [] { return Result(qx740::BuildRemoteParams({"", "", "", k256, ""})); },
   Record(576, {{288, k256}}), ""},
  {"UrlLineBreaksCountAsTwoBytes",
   [] { return Result(qx740::BuildRemoteParams({"", "", "", Line(255), ""})); },
   {}, "The Server URL is longer than 256 bytes."},
  {"FirstFieldTooLongIsNamed",
   [] { return Result(qx740::BuildRemoteParams({std::string(33, 'c'), std::string(129, 'i'), "", "", ""})); },
   {}, "The config file name is longer than 32 bytes."},
  {"AppKeyTooLong",
   [] { return Result(qx740::BuildRemoteParams({"", "", std::string(129, 'k'), "", ""})); },
   {}, "The App Key is longer than 128 bytes."},
  {"DeviceSnTooLong",
   [] { return Result(qx740::BuildRemoteParams({"", "", "", "", std::string(33, 's')})); },
   {}, "The Device SN is longer than 32 bytes."},
  {"AddressWithDhcp",
   [] { return Result(qx740::BuildAddress({true, {"1.2.3.4", "255.0.0.0", "1.2.3.1", "8.8.8.8"}})); },
   Record(84, {{0, std::string("\x01", 1)}, {4, "1.2.3.4"}, {24, "255.0.0.0"}, {44, "1.2.3.1"}, {64, "8.8.8.8"}}), ""},
  {"AddressWithoutDhcp",
   [] { return Result(qx740::BuildAddress({false, {"10.0.0.7", "", "", ""}})); },
   Record(84, {{4, "10.0.0.7"}}), ""},
  {"GatewayTooLong",
   [] { return Result(qx740::BuildAddress({false, {"", "", std::string(21, '1'), ""}})); },
   {}, "The gateway address is longer than 20 bytes."},
  {"WifiNetwork",
   [] { return Result(qx740::BuildWifiNetwork({"Office", "secret"})); },
   Record(136, {{0, "Office"}, {104, "secret"}}), ""},
  {"WifiPasswordTooLong",
   [] { return Result(qx740::BuildWifiNetwork({"Office", std::string(33, 'p')})); },
   {}, "The password is longer than 32 bytes."},
  {"FileInfo",
   [] { return Result(qx740::BuildFileInfo("fw.bin", 0x01020304, 0x0A0B0C0D)); },
   Record(40, {{0, "fw.bin"}, {32, "\x04\x03\x02\x01"}, {36, "\x0D\x0C\x0B\x0A"}}), ""},
};
// clang-format on

void PrintTo(const BuilderCase& c, std::ostream* out) {
  *out << c.name;
}

class RecordBuilder : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(RecordBuilder, MakesTheRecordOrNamesTheProblem) {
  const BuilderCase& c = GetParam();
  const Built built = c.build();
  EXPECT_EQ(built.problem, c.problem);
  EXPECT_EQ(built.bytes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordBuilder, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The check before building counts a text as the box will receive it.
TEST(RecordBuilder, CheckFitsCountsTheUrlAsSent) {
  const auto& url = qx740::FieldOf(qx740::kRemoteParamsLayout, "serverURL");
  EXPECT_FALSE(qx740::CheckFits(url, Line(254)));
  const auto problem = qx740::CheckFits(url, Line(255));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->field, &url);
  EXPECT_EQ(problem->message, "The Server URL is longer than 256 bytes.");
}

TEST(RecordBuilder, UrlFromTheBoxShowsEachCrLfAsOneLineBreak) {
  EXPECT_EQ(qx740::ServerUrlFromBox("a\r\nb\nc\rd"), "a\nb\nc\rd");
  EXPECT_EQ(qx740::ServerUrlToBox(qx740::ServerUrlFromBox("a\r\nb")), "a\r\nb");
}

// Exactly these fields are masked in dumps, and their commands' buffers
// wiped after each exchange.
TEST(RecordLayout, SecretFieldsAreThePasswordAndTheAppKey) {
  std::vector<std::string> secrets;
  for (const auto* layout :
       {&qx740::kAddressLayout, &qx740::kWifiNetworkLayout, &qx740::kRemoteParamsLayout,
        &qx740::kFileInfoLayout, &qx740::kChunkHeadLayout}) {
    for (const auto& field : layout->fields) {
      if (field.secret) secrets.push_back(std::string(layout->record) + "." + field.field);
    }
  }
  EXPECT_EQ(secrets, (std::vector<std::string>{"TWifi_Network_Par.password", "TMQTT.appkey"}));
}

}  // namespace
