// The link's read buffer after an exchange: a reply that carries the app key
// (mqtt get) leaves no copy of it there, as the frame buffers keep none;
// other replies stay, so that the look at the buffer is known to see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "protocol/command.h"
#include "protocol/link.h"
#include "support/fixed_text.h"
#include "unit/usb_wire_box.h"
#include "usb/usb_link.h"

namespace qx740 {
namespace {

class InspectedLink : public UsbLink {
 public:
  bool BufferHolds(std::string_view text) const {
    const auto& bytes = ReadBuffer();
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }
};

class UsbReadBufferTest : public WireLinkTest<InspectedLink> {
 protected:
  static TMQTT Remote(std::string_view appKey) {
    TMQTT record{};
    PutFixedText(record.cfgfile, sizeof record.cfgfile, "mqtt.ini");
    PutFixedText(record.appid, sizeof record.appid, "app-7");
    PutFixedText(record.appkey, sizeof record.appkey, appKey);
    PutFixedText(record.serverURL, sizeof record.serverURL, "mqtt://print.example");
    PutFixedText(record.devsno, sizeof record.devsno, "SN-1");
    return record;
  }
};

TEST_F(UsbReadBufferTest, TheAppKeyReadBackLeavesNoCopyInTheReadBuffer) {
  constexpr std::string_view kKey = "k3y-that-must-not-linger";
  ASSERT_EQ(cmd_mqtt_set_par(0, Remote(kKey)), 0);
  TMQTT back = Remote("");
  ASSERT_EQ(cmd_mqtt_get_par(0, back), 0);
  ASSERT_EQ(GetFixedText(back.appkey, sizeof back.appkey), kKey);  // the key did cross the link
  EXPECT_FALSE(link_.BufferHolds(kKey));
  EXPECT_FALSE(link_.BufferHolds("mqtt://print.example"));  // the whole reply is gone
}

// The app key's reply came after its read had given up; the next exchange
// meets it first and drops it. What it left beyond the shorter reply that
// follows must go too.
TEST_F(UsbReadBufferTest, ALateAppKeyReplyDroppedOnTheWayLeavesNoCopy) {
  constexpr std::string_view kKey = "late-k3y-still-secret";
  ASSERT_EQ(cmd_mqtt_set_par(0, Remote(kKey)), 0);
  link_.SetReadTimeLimitMs(50);
  wire_.lateNext = true;
  TMQTT back = Remote("");
  EXPECT_NE(cmd_mqtt_get_par(0, back), 0);  // no reply in time
  ReplyTextBuffer info;
  ASSERT_EQ(cmd_get_sysinfo(0, info), 0);  // the late reply is dropped on the way
  EXPECT_FALSE(link_.BufferHolds(kKey));
}

TEST_F(UsbReadBufferTest, AReplyWithoutASecretStaysInTheReadBuffer) {
  ReplyTextBuffer info;
  ASSERT_EQ(cmd_get_sysinfo(0, info), 0);
  const std::string version(info.UpToFirstZero());
  ASSERT_FALSE(version.empty());
  EXPECT_TRUE(link_.BufferHolds(version));
}

}  // namespace
}  // namespace qx740
