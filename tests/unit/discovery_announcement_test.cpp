// Reading and writing the boxes' announcement datagrams, and the table of
// senders behind the device list.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/announcement.h"
#include "discovery/device_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 92-byte datagram laid out by hand: two little-endian flags, then the
// name (32), version (32) and MAC (20) fields.
Bytes Datagram(int32_t bluetooth, int32_t wifi, const Bytes& name, const Bytes& version,
               const Bytes& mac) {
  Bytes b(92, 0);
  // Goes through unsigned so that negative flags shift by well-defined bits: -1 becomes four 0xFF
  // bytes and -3 becomes FD FF FF FF, lowest byte first.
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(static_cast<uint32_t>(bluetooth) >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(wifi) >> (8 * i));
  }
  // Fields start at 8, 40 and 72 and the last ends at 92. Nothing here limits a length: a name
  // over 32 bytes would run into the version, so callers must stay within the field sizes. Shorter
  // texts are padded by the zeros already in the buffer.
  std::copy(name.begin(), name.end(), b.begin() + 8);
  std::copy(version.begin(), version.end(), b.begin() + 40);
  std::copy(mac.begin(), mac.end(), b.begin() + 72);
  return b;
}

// Copies the characters without a closing zero, so a text as long as its field fills it
// completely.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(AnnouncementDecode, OnlyExactly92BytesAreAnAnnouncement) {
  const Bytes valid = Datagram(1, 1, Text("box"), Text("V1.0"), Text("00:11:22:33:44:55"));
  // One byte more than a valid datagram, so that the decoder may be given a size of 93 without
  // reading past the buffer; the sizes 0 and 91 use its beginning.
  Bytes longer = valid;
  longer.push_back(0);
  for (const size_t size : {size_t{0}, size_t{91}, size_t{93}}) {
    EXPECT_FALSE(qx740::DecodeAnnouncement(longer.data(), size).has_value()) << size;
  }
  EXPECT_TRUE(qx740::DecodeAnnouncement(valid.data(), valid.size()).has_value());
}

// A flag counts as set only when it is greater than zero: 1, 2 and 0x7FFFFFFF read as true, 0, -1
// and -7 as false. Texts end at the first zero byte or, without one, at the end of the field.
TEST(AnnouncementDecode, FieldsAndFlags) {
  const Bytes full_version(32, 'v');
  const Bytes full_mac(20, 'm');
  // The zero is pushed separately, at offset 5, and followed by xyz: a decoder that merely trimmed
  // zeros from the end would return more than V1.23.
  Bytes zero_at_5 = Text("V1.23");
  zero_at_5.push_back(0);
  zero_at_5.insert(zero_at_5.end(), {'x', 'y', 'z'});  // after the zero: not part of the text
  const Bytes high_bytes = {0xC4, 0xE3, 0xBA, 0xC3};   // 8-bit text stays as its bytes

  struct Case {
    std::string name;
    Bytes datagram;
    bool bluetooth, wifi;
    std::string device_name, version, mac;
  };
  const Case cases[] = {
      {"bluetooth only", Datagram(1, 0, Text("box"), Text("V2"), Text("AA")), true, false, "box",
       "V2", "AA"},
      {"negative flags", Datagram(-1, -7, {}, {}, {}), false, false, "", "", ""},
      {"large flags", Datagram(0x7FFFFFFF, 2, {}, {}, {}), true, true, "", "", ""},
      {"full fields keep every byte", Datagram(0, 1, Bytes(32, 'n'), full_version, full_mac), false,
       true, std::string(32, 'n'), std::string(32, 'v'), std::string(20, 'm')},
      {"zero byte at offset 5", Datagram(0, 0, {}, zero_at_5, {}), false, false, "", "V1.23", ""},
      {"8-bit bytes", Datagram(0, 0, high_bytes, {}, {}), false, false, "\xC4\xE3\xBA\xC3", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = qx740::DecodeAnnouncement(c.datagram.data(), c.datagram.size());
    // Ends the test if decoding failed, since the lines below dereference the result.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->bluetooth, c.bluetooth);
    EXPECT_EQ(a->wifi, c.wifi);
    EXPECT_EQ(a->deviceName, c.device_name);
    EXPECT_EQ(a->version, c.version);
    EXPECT_EQ(a->mac, c.mac);
  }
}

// Flags go out as the full signed numbers given, not reduced to 0 or 1. The version of 32
// characters shows that a text may fill its field with no closing zero.
TEST(AnnouncementEncode, LaysOutTheDatagramAndRefusesLongTexts) {
  const auto encoded =
      qx740::EncodeAnnouncement(-3, 5, "QX740-SIM", std::string(32, 'v'), "02:00:00:00:00:01");
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(Bytes(encoded->begin(), encoded->end()),
            Datagram(-3, 5, Text("QX740-SIM"), Bytes(32, 'v'), Text("02:00:00:00:00:01")));

  // Each call is one character over a single field's size (32, 32 and 20) with the other texts
  // empty, so a refusal can only come from that field.
  EXPECT_FALSE(qx740::EncodeAnnouncement(0, 0, std::string(33, 'n'), "", "").has_value());
  EXPECT_FALSE(qx740::EncodeAnnouncement(0, 0, "", std::string(33, 'v'), "").has_value());
  EXPECT_FALSE(qx740::EncodeAnnouncement(0, 0, "", "", std::string(21, 'm')).has_value());
}

TEST(DeviceTable, OneRowPerAddressInOrderOfFirstArrival) {
  qx740::DeviceTable table;
  const QString arrivals[] = {"192.168.1.20", "192.168.1.3", "192.168.1.20",
                              "::1",          "192.168.1.3", "192.168.1.2"};
  std::vector<int> rows;
  for (const QString& address : arrivals)
    rows.push_back(table.Upsert(address));

  EXPECT_EQ(rows, (std::vector<int>{0, 1, 0, 2, 1, 3}));
  ASSERT_EQ(table.Size(), 4);
  const QStringList expected = {"192.168.1.20", "192.168.1.3", "::1", "192.168.1.2"};
  for (int row = 0; row < table.Size(); ++row) {
    EXPECT_EQ(table.Rows()[static_cast<size_t>(row)].address, expected[row]) << row;
    // Looks the address up as well as reading the row, so the lookup and the order of the rows are
    // shown to agree.
    EXPECT_EQ(table.Find(expected[row]), row);
  }
  // Keys compare exactly: a prefix or another spelling is another sender.
  EXPECT_EQ(table.Find("192.168.1.2 "), -1);
  EXPECT_EQ(table.Upsert("192.168.1.200"), 4);
}

TEST(DeviceTable, ClearThenReAddAppendsFromTheTop) {
  qx740::DeviceTable table;
  table.Upsert("10.0.0.1");
  table.Upsert("10.0.0.2");
  table.Clear();
  EXPECT_EQ(table.Size(), 0);
  EXPECT_EQ(table.Find("10.0.0.1"), -1);
  EXPECT_EQ(table.Upsert("10.0.0.2"), 0);
  EXPECT_EQ(table.Upsert("10.0.0.1"), 1);
  EXPECT_EQ(table.Rows()[0].address, "10.0.0.2");
}

}  // namespace
