// The box's commands: the request each one sends, the exchange over the
// link, and how each turns the reply into its result and outputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/command.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol_frame_bytes.h"

namespace {

using qx740::test::Bytes;
using qx740::test::Frame;
using qx740::test::PayloadBuilder;
using Calls = std::vector<std::string>;

// Records the link operations and answers each request with a scripted reply.
class FakeLink : public qx740::Link {
 public:
  // Each flag makes its operation report failure only after the call is recorded, so calls shows
  // the failed step too.
  bool fail_open = false;
  bool fail_write = false;
  bool fail_read = false;
  // The reply to a request; by default a valid one with the request's code,
  // `result` and `payload`.
  int32_t result = 0;
  Bytes payload;
  // When set, it supplies the whole reply, and result and payload are ignored; it may return bytes
  // that are no frame at all.
  std::function<Bytes(const Bytes& request)> answer;

  Calls calls;
  std::vector<Bytes> written;

  bool OpenUsb() override {
    calls.push_back("open");
    return !fail_open;
  }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    calls.push_back("write");
    written.emplace_back(wbuf, wbuf + wlen);
    return !fail_write;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    calls.push_back("read");
    // The reply is made for the latest request, so a write must come before a read. Bytes 2 and 3
    // hold the code, low byte first: 0x14 0x00 gives 20.
    const Bytes& request = written.back();
    const uint16_t code = static_cast<uint16_t>(request[2] | request[3] << 8);
    const Bytes reply = answer ? answer(request) : Frame(code, result, payload);
    // A failing read (a time-out part-way, say) may still have put bytes in
    // the buffer and counted them: the routine must not use them.
    std::copy(reply.begin(), reply.end(), buf);
    len = static_cast<uint32_t>(reply.size());
    return !fail_read;
  }
  bool CloseUSB() override {
    calls.push_back("close");
    return true;
  }
};

const Calls kFullExchange = {"open", "write", "read", "close"};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { qx740::SetCommandLink(&link_); }
  // The command routines reach link_ through a pointer, and link_ dies with the test, so the
  // pointer is cleared here.
  void TearDown() override { qx740::SetCommandLink(nullptr); }

  // The payload of the one frame written, after checking its header and sum.
  Bytes SentPayload(uint16_t code) {
    EXPECT_EQ(link_.written.size(), 1u);
    // A non-void function cannot use ASSERT, so after a failed EXPECT it returns an empty payload
    // instead of reading past a missing or short frame; 16 is 12 header bytes plus the 4-byte sum.
    if (link_.written.size() != 1) return {};
    const Bytes& frame = link_.written[0];
    EXPECT_GE(frame.size(), 16u);
    if (frame.size() < 16) return {};
    EXPECT_EQ(cmd_check_result(code, frame.data(), static_cast<int32_t>(frame.size())), 0)
        << "not a well-formed request with code " << code;
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 8), Bytes(4, 0)) << "request result";
    // The payload lies between header and sum, so a frame of just 16 bytes gives an empty one.
    return Bytes(frame.begin() + 12, frame.end() - 4);
  }

  FakeLink link_;
};

TEST_F(CommandTest, EachCommandSendsItsRequestAndMapsTheResult) {
  TWifi_Network_Par network{};
  std::memcpy(network.ssid, "home-net", 8);
  std::memcpy(network.password, "secret12", 8);
  TWifi_Network_IP wifi_ip{};
  wifi_ip.dhcp = 1;
  std::memcpy(wifi_ip.ip, "10.0.0.7", 8);
  TMQTT mqtt{};
  std::memcpy(mqtt.cfgfile, "mqtt.ini", 8);
  std::memcpy(mqtt.devsno, "SN-42", 5);
  auto bytes_of = [](const auto& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
  };
  const Bytes chunk = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};
  const auto eth0_payload = [](uint32_t dhcp) {
    return PayloadBuilder()
        .Le32(dhcp)
        .Text("192.168.1.10", 20)
        .Text("255.255.255.0", 20)
        .Text("192.168.1.1", 20)
        .Text("8.8.8.8", 20)
        .Build();
  };

  enum Mapping { kCheck, kZeroOrFail };
  struct Case {
    std::string name;
    uint16_t code;
    Bytes payload;
    Mapping mapping;
    std::function<int32_t()> run;
  };
  qx740::ReplyTextBuffer info;
  int32_t count = 0;
  TMQTT mqtt_io = mqtt;
  const Case cases[] = {
      {"get_sysinfo", 1, {}, kZeroOrFail, [&] { return cmd_get_sysinfo(0, info); }},
      {"get_usbinfo", 2, {}, kCheck, [&] { return cmd_get_usbinfo(0, count, info); }},
      {"restart", 3, {}, kCheck, [] { return cmd_restart(0); }},
      {"set_eth0 fixed", 20, eth0_payload(0), kCheck,
       [] {
         return cmd_set_eth0(0, false, "192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8.8.8");
       }},
      {"set_eth0 dhcp still sends the texts", 20, eth0_payload(1), kCheck,
       [] {
         return cmd_set_eth0(0, true, "192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8.8.8");
       }},
      {"wifi_get_ap_list", 41, {}, kZeroOrFail, [&] { return cmd_wifi_get_ap_list(0, info); }},
      {"wifi_set_network", 42, bytes_of(network), kZeroOrFail,
       [&] { return cmd_wifi_set_network(0, network); }},
      {"wifi_set_ip", 43, bytes_of(wifi_ip), kZeroOrFail,
       [&] { return cmd_wifi_set_ip(0, wifi_ip); }},
      {"mqtt_get_par", 50, bytes_of(mqtt), kZeroOrFail,
       [&] {
         mqtt_io = mqtt;
         return cmd_mqtt_get_par(0, mqtt_io);
       }},
      {"mqtt_set_par", 51, bytes_of(mqtt), kZeroOrFail, [&] { return cmd_mqtt_set_par(0, mqtt); }},
      {"upload_start", 100,
       PayloadBuilder().Text("fw.bin", 32).Le32(123456).Le32(0x81020304).Build(), kCheck,
       [] { return cmd_upload_start(0, "fw.bin", 123456, static_cast<int32_t>(0x81020304)); }},
      {"upload_tran", 101, PayloadBuilder().Le32(4096).Raw(chunk).Build(), kCheck,
       [&] { return cmd_upload_tran(0, 4096, chunk.data(), static_cast<int32_t>(chunk.size())); }},
      {"upload_crc", 102, {}, kCheck, [] { return cmd_upload_crc(0); }},
  };

  for (const Case& c : cases) {
    for (const int32_t box_result : {0, 7, -1}) {
      SCOPED_TRACE(c.name + ", box result " + std::to_string(box_result));
      link_ = FakeLink{};
      link_.result = box_result;
      const int32_t expected = (c.mapping == kCheck || box_result == 0) ? box_result : -1;
      EXPECT_EQ(c.run(), expected);
      EXPECT_EQ(link_.calls, kFullExchange);
      EXPECT_EQ(SentPayload(c.code), c.payload);
    }
  }
}

TEST_F(CommandTest, RestartSendsExactlyTheSixteenBytes) {
  EXPECT_EQ(cmd_restart(0), 0);
  ASSERT_EQ(link_.written.size(), 1u);
  // Start bytes AA 55, code 3, a zero result, a zero payload size, then the sum of all bytes
  // before it, low byte first: 0xAA + 0x55 + 0x03 = 0x102, stored as 02 01 00 00.
  EXPECT_EQ(link_.written[0], (Bytes{0xAA, 0x55, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x02, 0x01, 0x00, 0x00}));
}

TEST_F(CommandTest, FailedExchangesYieldMinusOneAndCloseWhatWasOpened) {
  struct Case {
    std::string name;
    std::function<void(FakeLink&)> arrange;
    int32_t path;
    Calls calls;
  };
  // Only a link that opened is closed: a failed write still ends in close, a failed open does not,
  // and a path other than 0 never reaches the link.
  const Case cases[] = {
      {"path other than 0", [](FakeLink&) {}, 1, {}},
      {"open fails", [](FakeLink& l) { l.fail_open = true; }, 0, {"open"}},
      {"write fails", [](FakeLink& l) { l.fail_write = true; }, 0, {"open", "write", "close"}},
      {"read fails", [](FakeLink& l) { l.fail_read = true; }, 0, kFullExchange},
      {"empty reply", [](FakeLink& l) { l.answer = [](const Bytes&) { return Bytes{}; }; }, 0,
       kFullExchange},
      {"corrupt reply",
       [](FakeLink& l) {
         l.answer = [](const Bytes& request) {
           Bytes reply = Frame(request[2], 0, {'o', 'k'});
           // Changing the first payload byte after the frame is built leaves the sum wrong while
           // start, code and size stay right.
           reply[12] ^= 0x01;
           return reply;
         };
       },
       0, kFullExchange},
      {"reply to another command",
       [](FakeLink& l) { l.answer = [](const Bytes&) { return Frame(1, 0, {}); }; }, 0,
       kFullExchange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = FakeLink{};
    c.arrange(link_);
    EXPECT_EQ(cmd_set_eth0(c.path, false, "10.1.2.3", "255.0.0.0", "", ""), -1);
    EXPECT_EQ(link_.calls, c.calls);
    // The frame is built in every case, sent or not.
    const Bytes expected = Frame(20, 0,
                                 PayloadBuilder()
                                     .Le32(0)
                                     .Text("10.1.2.3", 20)
                                     .Text("255.0.0.0", 20)
                                     .Text("", 20)
                                     .Text("", 20)
                                     .Build());
    EXPECT_EQ(Bytes(com_wbuf, com_wbuf + com_wbuf_size), expected);
  }
}

TEST_F(CommandTest, WithoutALinkNothingIsOpened) {
  qx740::SetCommandLink(nullptr);
  qx740::ReplyTextBuffer info("old");
  EXPECT_EQ(cmd_get_sysinfo(0, info), -1);
  EXPECT_EQ(info.View(), "old");
  EXPECT_EQ(cmd_restart(0), -1);
  EXPECT_TRUE(link_.calls.empty());
}

TEST_F(CommandTest, AddressTextsFillTheirFieldsOrAreRefused) {
  // Only the length matters, as the text is no real address: 20 bytes fill the field with no room
  // for a closing zero, 21 do not fit.
  const std::string twenty = "123.123.123.123.1234";
  const std::string twenty_one = twenty + "5";
  ASSERT_EQ(twenty.size(), 20u);

  struct Case {
    int field;  // 0 ip, 1 mask, 2 gw, 3 dns
    std::string text;
  };
  std::vector<Case> cases;
  for (int field = 0; field < 4; ++field) {
    // The empty text, a full field and one byte too many are tried in each of the 4 fields, 12
    // cases in all.
    for (const std::string& text : {std::string(), twenty, twenty_one}) {
      cases.push_back({field, text});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + ", " + std::to_string(c.text.size()) +
                 " bytes");
    link_ = FakeLink{};
    std::string texts[4] = {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4"};
    texts[c.field] = c.text;
    cmd_restart(0);  // leaves a frame of its own in the buffer
    link_ = FakeLink{};
    // The restart frame serves as a marker: if a refused call had begun to build its own frame,
    // the buffer or its size would differ from this copy. The link was replaced after the restart
    // so that its calls do not count.
    const Bytes before(com_wbuf, com_wbuf + com_wbuf_size);

    const int32_t result = cmd_set_eth0(0, false, texts[0], texts[1], texts[2], texts[3]);
    if (c.text.size() > 20) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(link_.calls.empty());
      EXPECT_EQ(Bytes(com_wbuf, com_wbuf + com_wbuf_size), before) << "nothing built";
      continue;
    }
    EXPECT_EQ(result, 0);
    PayloadBuilder expected;
    expected.Le32(0);
    for (const std::string& text : texts)
      expected.Text(text, 20);
    EXPECT_EQ(SentPayload(20), expected.Build());
  }
}

TEST_F(CommandTest, UploadStartRefusesAFileNameLongerThanItsField) {
  const std::string name32(32, 'f');
  EXPECT_EQ(cmd_upload_start(0, name32, 1, 2), 0);
  EXPECT_EQ(SentPayload(100), PayloadBuilder().Text(name32, 32).Le32(1).Le32(2).Build());

  link_ = FakeLink{};
  // One byte over 32 is refused before the link is opened; the name is not cut to fit.
  EXPECT_EQ(cmd_upload_start(0, name32 + "x", 1, 2), -1);
  EXPECT_TRUE(link_.calls.empty());
}

TEST_F(CommandTest, UploadChunkSizes) {
  struct Case {
    int32_t size;
    int32_t expected_result;
    size_t expected_frame;  // 0: nothing sent
  };
  // A frame is 16 bytes of header and sum, 4 of address and the chunk: 2048 + 20 = 2068, and 10220
  // + 20 = 10240, the largest accepted. A chunk of 0 is still sent, as a frame of 20; -1 and 10221
  // send nothing.
  const Case cases[] = {
      {2048, 0, 2068}, {0, 0, 20}, {10220, 0, 10240}, {-1, -1, 0}, {10221, -1, 0},
  };
  const Bytes data(10221, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    link_ = FakeLink{};
    EXPECT_EQ(cmd_upload_tran(0, 2048, data.data(), c.size), c.expected_result);
    if (c.expected_frame == 0) {
      EXPECT_TRUE(link_.calls.empty());
      continue;
    }
    ASSERT_EQ(link_.written.size(), 1u);
    EXPECT_EQ(link_.written[0].size(), c.expected_frame);
    EXPECT_EQ(SentPayload(101),
              PayloadBuilder().Le32(2048).Raw(Bytes(data.begin(), data.begin() + c.size)).Build());
  }
}

TEST_F(CommandTest, TextRepliesAreTheExactPayloadOrLeftAlone) {
  using TextCommand = int32_t (*)(int32_t, qx740::ReplyTextBuffer&);
  const struct {
    std::string name;
    TextCommand run;
  } commands[] = {{"get_sysinfo", cmd_get_sysinfo}, {"wifi_get_ap_list", cmd_wifi_get_ap_list}};
  struct Case {
    std::string name;
    int32_t box_result;
    Bytes payload;
    bool corrupt;
    int32_t expected;
    std::string expected_info;
  };
  const Case cases[] = {
      {"with zero bytes", 0, {'V', '1', 0, 'x', 0}, false, 0, std::string("V1\0x\0", 5)},
      {"empty payload", 0, {}, false, 0, ""},
      {"box refuses", 3, {'n', 'o'}, false, -1, "old"},
      {"corrupt reply", 0, {'n', 'o'}, true, -1, "old"},
  };
  for (const auto& command : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command.name + ": " + c.name);
      link_ = FakeLink{};
      link_.answer = [&c](const Bytes& request) {
        Bytes reply = Frame(request[2], c.box_result, c.payload);
        if (c.corrupt) reply.back() ^= 0x01;
        return reply;
      };
      qx740::ReplyTextBuffer info("old");
      EXPECT_EQ(command.run(0, info), c.expected);
      EXPECT_EQ(info.View(), c.expected_info);
      EXPECT_EQ(link_.calls, kFullExchange);
    }
  }
}

// A reply is one read of at most kMaxReplyRead bytes, so its payload fits
// the caller's buffer whole. A link that claims a longer read is not
// believed: the frame it announces is not all there.
TEST_F(CommandTest, ATextReplyFillsTheLargestReadAndNoMore) {
  struct Case {
    std::string name;
    size_t payloadSize;
    int32_t expected;
    qx740::ExchangeOutcome outcome;
  };
  const Case cases[] = {
      {"fills the read", 4080, 0, qx740::ExchangeOutcome::kReplied},
      {"one byte more than a read", 4081, -1, qx740::ExchangeOutcome::kBadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = FakeLink{};
    link_.payload = Bytes(c.payloadSize, 'p');
    link_.payload.front() = 'V';
    qx740::ReplyTextBuffer info("old");
    EXPECT_EQ(cmd_get_sysinfo(0, info), c.expected);
    EXPECT_EQ(qx740::LastExchange().outcome, c.outcome);
    const std::string expectedInfo =
        c.expected == 0 ? std::string(link_.payload.begin(), link_.payload.end()) : "old";
    EXPECT_EQ(info.Size(), expectedInfo.size());
    EXPECT_TRUE(info.View() == expectedInfo);  // 4 KiB: not printed
  }
}

TEST_F(CommandTest, UsbInfoReportsTheCheckAsCountAndInfo) {
  struct Case {
    std::string name;
    bool fail_read;
    int32_t box_result;
    int32_t expected;
    std::string expected_info;
  };
  const Case cases[] = {
      {"printer described", false, 0, 0, "HP LaserJet"},
      {"box's own code keeps the text", false, 5, 5, "HP LaserJet"},
      {"result -1 empties the text", false, -1, -1, ""},
      {"no reply", true, 0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = FakeLink{};
    link_.fail_read = c.fail_read;
    link_.result = c.box_result;
    link_.payload = Bytes{'H', 'P', ' ', 'L', 'a', 's', 'e', 'r', 'J', 'e', 't'};
    int32_t count = 12345;
    qx740::ReplyTextBuffer info("old");
    EXPECT_EQ(cmd_get_usbinfo(0, count, info), c.expected);
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(info.View(), c.expected_info);
  }
}

TEST_F(CommandTest, MqttReplyOverwritesTheRecordFromItsStart) {
  auto pattern = [](size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
      b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
  };
  const Bytes original = pattern(sizeof(TMQTT), 1);
  struct Case {
    std::string name;
    int32_t box_result;
    size_t payloadSize;
    int32_t expected;
    size_t replaced;  // leading bytes of the record taken from the reply
  };
  const Case cases[] = {
      {"100 bytes", 0, 100, 0, 100},
      {"whole record", 0, 576, 0, 576},
      {"600 bytes: the first 576 used", 0, 600, 0, 576},
      {"box refuses", 2, 100, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = FakeLink{};
    link_.result = c.box_result;
    link_.payload = pattern(c.payloadSize, 200);
    struct {
      TMQTT mqtt;
      uint8_t guard[64];  // what lies behind the record must stay untouched
    } held;
    TMQTT& mqtt = held.mqtt;
    std::memcpy(&mqtt, original.data(), sizeof mqtt);
    std::fill(std::begin(held.guard), std::end(held.guard), uint8_t{0x77});

    EXPECT_EQ(cmd_mqtt_get_par(0, mqtt), c.expected);
    EXPECT_TRUE(std::all_of(std::begin(held.guard), std::end(held.guard),
                            [](uint8_t b) { return b == 0x77; }));
    EXPECT_EQ(SentPayload(50), original) << "the request carries the record as given";
    Bytes expected = original;
    std::copy(link_.payload.begin(), link_.payload.begin() + c.replaced, expected.begin());
    const auto* p = reinterpret_cast<const uint8_t*>(&mqtt);
    EXPECT_EQ(Bytes(p, p + sizeof mqtt), expected);
  }
}

// Whether the bytes of secret lie anywhere in the shared frame buffers.
bool BuffersHold(const std::string& secret) {
  // The size is passed along because the buffers hold zero bytes, at which a search of a plain C
  // string would stop.
  const auto holds = [&](const uint8_t* buf, size_t size) {
    const auto* text = reinterpret_cast<const char*>(buf);
    return std::string_view(text, size).find(secret) != std::string_view::npos;
  };
  return holds(data_buf, sizeof data_buf) || holds(com_wbuf, sizeof com_wbuf) ||
         holds(com_rbuf, sizeof com_rbuf);
}

TEST_F(CommandTest, ExchangesThatCarryASecretLeaveNoTraceInTheFrameBuffers) {
  const std::string secret = "Pa55-w0rd-of-the-box";
  TWifi_Network_Par network{};
  std::memcpy(network.ssid, "home", 4);
  std::memcpy(network.password, secret.data(), secret.size());
  TMQTT mqtt{};
  std::memcpy(mqtt.appkey, secret.data(), secret.size());
  TMQTT asked{};
  std::memcpy(asked.cfgfile, "mqtt.ini", 8);
  Bytes reply(sizeof(TMQTT), 0);
  std::copy(secret.begin(), secret.end(), reply.begin() + offsetof(TMQTT, appkey));

  struct Case {
    std::string name;
    std::function<int32_t()> run;
    Bytes reply_payload;
  };
  const std::vector<Case> cases = {
      {"wifi set network", [&] { return cmd_wifi_set_network(0, network); }, {}},
      {"mqtt set", [&] { return cmd_mqtt_set_par(0, mqtt); }, {}},
      {"mqtt get: the reply holds the key",
       [&] {
         TMQTT copy = asked;
         return cmd_mqtt_get_par(0, copy);
       },
       reply},
  };
  for (const auto& c : cases) {
    for (const int32_t box_result : {0, 7}) {
      for (const bool read_fails : {false, true}) {
        SCOPED_TRACE(c.name + ", box result " + std::to_string(box_result) +
                     (read_fails ? ", read fails" : ""));
        link_ = FakeLink{};
        link_.result = box_result;
        link_.payload = c.reply_payload;
        link_.fail_read = read_fails;
        c.run();
        ASSERT_FALSE(link_.written.empty());
        EXPECT_FALSE(BuffersHold(secret));
      }
    }
  }

  // The check can see a secret: an exchange without one keeps its bytes.
  link_ = FakeLink{};
  link_.payload = Bytes(secret.begin(), secret.end());
  qx740::ReplyTextBuffer info;
  ASSERT_EQ(cmd_get_sysinfo(0, info), 0);
  EXPECT_TRUE(BuffersHold(secret));
}

TEST_F(CommandTest, LastExchangeTellsTheBoxsOwnCodeOrWhyNoneCame) {
  using qx740::ExchangeOutcome;
  TWifi_Network_IP wifi_ip{};
  struct Case {
    std::string name;
    std::function<void(FakeLink&)> setup;
    ExchangeOutcome outcome;
    int32_t result;  // in the record
  };
  // The routine itself returns only 0 or -1, so LastExchange is how a caller tells a refusal from
  // a failed open, write or read. The result is the box's own code only with kReplied, and -1
  // otherwise.
  const std::vector<Case> cases = {
      {"refused with 7: the routine folds it, the record keeps it",
       [](FakeLink& l) { l.result = 7; }, ExchangeOutcome::kReplied, 7},
      {"accepted", [](FakeLink&) {}, ExchangeOutcome::kReplied, 0},
      {"open fails", [](FakeLink& l) { l.fail_open = true; }, ExchangeOutcome::kOpenFailed, -1},
      {"write fails", [](FakeLink& l) { l.fail_write = true; }, ExchangeOutcome::kWriteFailed, -1},
      {"read times out", [](FakeLink& l) { l.fail_read = true; }, ExchangeOutcome::kNoReply, -1},
      {"broken reply",
       [](FakeLink& l) { l.answer = [](const Bytes&) {
                           // The start bytes are right, but 5 bytes cannot hold the 12-byte
                           // header.
                           return Bytes{0xAA, 0x55, 1, 2, 3};
                         }; },
       ExchangeOutcome::kBadReply, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = FakeLink{};
    c.setup(link_);
    const int32_t folded = cmd_wifi_set_ip(0, wifi_ip);
    EXPECT_EQ(folded, c.result == 0 ? 0 : -1);
    EXPECT_EQ(qx740::LastExchange().cmd, CMD_WIFI_SET_IP);
    EXPECT_EQ(qx740::LastExchange().outcome, c.outcome);
    EXPECT_EQ(qx740::LastExchange().result, c.result);
  }

  // A refusal before sending leaves no earlier exchange's code behind.
  link_ = FakeLink{};
  // This 9 would still be readable if the refused call after it did not reset the record.
  link_.result = 9;
  cmd_restart(0);
  ASSERT_EQ(qx740::LastExchange().result, 9);
  EXPECT_EQ(cmd_set_eth0(0, false, std::string(21, '1'), "", "", ""), -1);
  EXPECT_EQ(qx740::LastExchange().outcome, ExchangeOutcome::kNotRun);
  EXPECT_EQ(qx740::LastExchange().result, -1);

  qx740::SetCommandLink(nullptr);
  cmd_restart(0);
  EXPECT_EQ(qx740::LastExchange().outcome, ExchangeOutcome::kNoLink);
}

}  // namespace
