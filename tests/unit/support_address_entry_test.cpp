// The address check shared by the network page, the WiFi wizard and the
// command-line tool: order of the four checks, the DHCP rule, the field
// limit, and the words of each refusal.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/address_entry.h"

namespace {

using qx740::AddressField;

// Runs the address check and the two helpers that report on unusual entries over tables of a DHCP
// flag and four texts. Each entry of kCases becomes a test of its own through AddressEntryTest,
// while the readings cases run in one loop. The order of texts matters, because a refusal must
// name the first failing field. Accepted cases carry kIp only as a filler, since the field is
// compared on refusal alone.
struct AddressCase {
  const char* name;
  bool dhcp;
  std::array<std::string, 4> texts;  // ip, mask, gateway, DNS as 8-bit text
  bool accepted;
  AddressField field;   // the refused one
  const char* message;  // the refusal
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of a dump of the struct's bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.name;
}

// Two bytes per character make a limit counted in characters differ from one counted in bytes: ten
// of these fill the 20 bytes exactly, eleven take 22 and are refused.
const std::string kAe = "\xC3\x84";  // "Ä", two bytes as 8-bit text

std::string Times(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += text;
  return out;
}

const AddressCase kCases[] = {
    {"FixedAddress",
     false,
     {"192.168.1.20", "255.255.255.0", "192.168.1.1", "8.8.8.8"},
     true,
     AddressField::kIp,
     ""},
    {"OctalAndHexParts",
     false,
     {"0300.0250.1.024", "0xff.0xff.0xff.0", "192.168.1.1", "1.1.1.1"},
     true,
     AddressField::kIp,
     ""},
    {"DhcpWithEmptyTexts", true, {"", "", "", ""}, true, AddressField::kIp, ""},
    {"DhcpTakesAnyTextThatFits",
     true,
     {"not an address", "", "1.2.3", "12345678901234567890"},
     true,
     AddressField::kIp,
     ""},
    {"IpBeforeMask",
     false,
     {"192.168.1", "255.255.0", "192.168.1.1", "8.8.8.8"},
     false,
     AddressField::kIp,
     "Wrong IP address entered"},
    {"AllOnesMask",
     false,
     {"192.168.1.20", "255.255.255.255", "x", "y"},
     false,
     AddressField::kMask,
     "Wrong mask address entered"},
    {"GatewayBeforeDns",
     false,
     {"192.168.1.20", "255.255.255.0", "192.168.1.256", ""},
     false,
     AddressField::kGateway,
     "Wrong gw address entered"},
    {"EmptyDns",
     false,
     {"192.168.1.20", "255.255.255.0", "192.168.1.1", ""},
     false,
     AddressField::kDns,
     "Wrong dns address entered"},
    {"TrailingBlank",
     false,
     {"192.168.1.20 ", "255.255.255.0", "192.168.1.1", "8.8.8.8"},
     false,
     AddressField::kIp,
     "Wrong IP address entered"},
    // Legality comes first: an illegal DNS wins over a gateway too long.
    {"IllegalBeforeTooLong",
     false,
     {"192.168.1.20", "255.255.255.0", "0000000000000000012.0.0.1", "x"},
     false,
     AddressField::kDns,
     "Wrong dns address entered"},
    {"LegalButTooLong",
     false,
     {"192.168.1.20", "255.255.255.0", "0000000000000000012.0.0.1", "8.8.8.8"},
     false,
     AddressField::kGateway,
     "The gateway address is longer than 20 bytes."},
    {"TwentyOneBytesWithDhcp",
     true,
     {"", "", "", "123456789012345678901"},
     false,
     AddressField::kDns,
     "The DNS address is longer than 20 bytes."},
    {"FirstOfTwoTooLong",
     true,
     {"", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", ""},
     false,
     AddressField::kMask,
     "The subnet mask is longer than 20 bytes."},
    {"TwentyBytesFit", true, {Times(kAe, 10), "", "", ""}, true, AddressField::kIp, ""},
    {"ElevenCharactersTwentyTwoBytes",
     true,
     {Times(kAe, 11), "", "", ""},
     false,
     AddressField::kIp,
     "The IP address is longer than 20 bytes."},
};

class AddressEntryTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressEntryTest, AcceptsOrRefusesWithTheFirstFailure) {
  const AddressCase& c = GetParam();
  const qx740::AddressVerdict verdict = qx740::CheckAddressEntry({c.dhcp, c.texts});
  EXPECT_EQ(verdict.accepted, c.accepted);
  // Compared for accepted cases too, where the message must be empty.
  EXPECT_EQ(verdict.message, c.message);
  if (!c.accepted) {
    EXPECT_EQ(verdict.field, c.field);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressEntryTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AddressCase>& info) {
                           // GoogleTest builds the test's name from this, so each case name must
                           // be unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// What the box makes of an address that reads otherwise than it looks:
// every legal text whose plain dotted decimal differs, in field order; none
// with DHCP (nothing is read then) and none for an illegal text (refused
// before).
TEST(AddressReadings, NameEveryAddressTheBoxReadsOtherwise) {
  struct Case {
    const char* name;
    bool dhcp;
    std::array<std::string, 4> texts;
    // The expected sentences in field order; empty when there is nothing to report.
    std::vector<std::string> described;
  };
  const std::string octal = " (a number with a leading 0 is octal, with 0x hexadecimal)";
  const Case cases[] = {
      {"plain addresses", false, {"192.168.1.5", "255.255.255.0", "192.168.1.1", "0.0.0.0"}, {}},
      {"leading zeros are octal",
       false,
       {"192.168.010.021", "255.255.255.0", "192.168.1.1", "192.168.1.01"},
       {"the IP address 192.168.010.021 is read by the box as 192.168.8.17" + octal,
        "the DNS address 192.168.1.01 is read by the box as 192.168.1.1" + octal}},
      {"hexadecimal",
       false,
       {"10.0.0.2", "0xff.0xff.0.0", "0x0A.0.0.1", "10.0.0.1"},
       {"the subnet mask 0xff.0xff.0.0 is read by the box as 255.255.0.0" + octal,
        "the gateway address 0x0A.0.0.1 is read by the box as 10.0.0.1" + octal}},
      {"an illegal one is not read", false, {"010.0.0.08", "255.0.0.0", "", ""}, {}},
      {"DHCP reads none", true, {"010.0.0.1", "", "", ""}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> described;
    for (const auto& reading : qx740::AddressesReadOtherwise({c.dhcp, c.texts}))
      described.push_back(qx740::DescribeReading(reading));
    // Comparing whole lists also catches a missing, extra or misplaced sentence.
    EXPECT_EQ(described, c.described) << c.name;
  }
}

// Takes both DHCP switched on and an address present; the DNS text alone is enough.
TEST(AddressReadings, DhcpWithAnAddressIsTold) {
  EXPECT_TRUE(qx740::DhcpWithAddresses({true, {"", "", "", "10.0.0.1"}}));
  EXPECT_FALSE(qx740::DhcpWithAddresses({true, {"", "", "", ""}}));
  EXPECT_FALSE(qx740::DhcpWithAddresses({false, {"10.0.0.2", "255.0.0.0", "", ""}}));
}

}  // namespace
