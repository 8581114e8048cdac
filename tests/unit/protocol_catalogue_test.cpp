// The command catalogue by what the routines do: each routine sends its
// command's code with a payload of the size its entry gives, and reads the
// reply its entry names; a command without a routine here fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/command.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/reply_limits.h"
#include "protocol_frame_bytes.h"

namespace {

using qx740::CommandEntry;
using qx740::ReplyKind;
using qx740::test::Bytes;

// Answers every request with a reply of the request's code whose payload
// is `reply`, and keeps the request.
class EchoLink : public qx740::Link {
 public:
  Bytes reply;
  Bytes request;
  bool OpenUsb() override { return true; }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    request.assign(wbuf, wbuf + wlen);
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    const auto code = static_cast<uint16_t>(request[2] | request[3] << 8);
    const Bytes frame = qx740::test::Frame(code, 0, reply);
    std::memcpy(buf, frame.data(), frame.size());
    len = static_cast<uint32_t>(frame.size());
    return true;
  }
  bool CloseUSB() override { return true; }
};

// What a routine gave back from the reply: its text or record bytes.
using Routine = std::function<Bytes()>;

Bytes Of(const qx740::ReplyTextBuffer& text) {
  return {text.View().begin(), text.View().end()};
}

template <typename Record>
Bytes Of(const Record& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return {p, p + sizeof record};
}

struct RoutineCase {
  const char* name;
  uint16_t code;
  size_t tail;  // bytes the call sends beyond the record
  Routine call;
};

const uint8_t kChunk[100] = {};

const RoutineCase kRoutines[] = {
    {"get_sysinfo", CMD_GET_SYSINFO, 0,
     [] {
       qx740::ReplyTextBuffer info;
       cmd_get_sysinfo(0, info);
       return Of(info);
     }},
    {"get_usbinfo", CMD_GET_USBINFO, 0,
     [] {
       int32_t count = 0;
       qx740::ReplyTextBuffer info;
       cmd_get_usbinfo(0, count, info);
       return Of(info);
     }},
    {"restart", CMD_RESTART, 0,
     [] {
       cmd_restart(0);
       return Bytes{};
     }},
    {"set_eth0", CMD_SET_ETH0, 0,
     [] {
       cmd_set_eth0(0, true, "", "", "", "");
       return Bytes{};
     }},
    {"wifi_get_ap_list", CMD_WIFI_GET_AP_LIST, 0,
     [] {
       qx740::ReplyTextBuffer info;
       cmd_wifi_get_ap_list(0, info);
       return Of(info);
     }},
    {"wifi_set_network", CMD_WIFI_SET_NETWORK, 0,
     [] {
       cmd_wifi_set_network(0, TWifi_Network_Par{});
       return Bytes{};
     }},
    {"wifi_set_ip", CMD_WIFI_SET_IP, 0,
     [] {
       cmd_wifi_set_ip(0, TWifi_Network_IP{});
       return Bytes{};
     }},
    {"mqtt_get_par", CMD_MQTT_GET_PAR, 0,
     [] {
       TMQTT mqtt{};
       cmd_mqtt_get_par(0, mqtt);
       return Of(mqtt);
     }},
    {"mqtt_set_par", CMD_MQTT_SET_PAR, 0,
     [] {
       cmd_mqtt_set_par(0, TMQTT{});
       return Bytes{};
     }},
    {"upload_start", CMD_UPLOAD_START, 0,
     [] {
       cmd_upload_start(0, "fw.bin", 10, 20);
       return Bytes{};
     }},
    {"upload_tran", CMD_UPLOAD_TRAN, sizeof kChunk,
     [] {
       cmd_upload_tran(0, 0, kChunk, static_cast<int32_t>(sizeof kChunk));
       return Bytes{};
     }},
    {"upload_crc", CMD_UPLOAD_CRC, 0,
     [] {
       cmd_upload_crc(0);
       return Bytes{};
     }},
};

void PrintTo(const RoutineCase& routine, std::ostream* out) {
  *out << routine.name;
}

class CatalogueRoutine : public ::testing::TestWithParam<RoutineCase> {
 protected:
  void SetUp() override { qx740::SetCommandLink(&link_); }
  void TearDown() override { qx740::SetCommandLink(nullptr); }
  EchoLink link_;
};

// The reply carries a distinct payload: a routine that reads a text or a
// record gives it back whole; one that reads nothing gives nothing.
TEST_P(CatalogueRoutine, SendsItsCodeAndSizeAndReadsItsReplyKind) {
  const RoutineCase& routine = GetParam();
  const CommandEntry* entry = qx740::FindCommand(routine.code);
  ASSERT_NE(entry, nullptr);
  const size_t replySize = entry->reply == ReplyKind::kRecord ? RequestSize(*entry) : 9;
  link_.reply.assign(replySize, 0);
  for (size_t i = 0; i < replySize; ++i)
    link_.reply[i] = static_cast<uint8_t>('a' + i % 26);
  const Bytes got = routine.call();

  const auto sent = qx740::ParseFrame(link_.request.data(), link_.request.size());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->cmd, routine.code);
  EXPECT_EQ(sent->payloadSize, RequestSize(*entry) + routine.tail);
  EXPECT_TRUE(qx740::RequestSizeFits(*entry, sent->payloadSize));
  EXPECT_EQ(qx740::LastExchange().cmd, routine.code);
  EXPECT_EQ(qx740::LastExchange().result, 0);
  if (entry->reply == ReplyKind::kNothing) {
    EXPECT_TRUE(got.empty());
  } else {
    EXPECT_EQ(got, link_.reply);
  }
  // A command whose record holds a secret leaves no copy in the buffers.
  if (qx740::CarriesSecret(routine.code)) {
    EXPECT_TRUE(
        std::all_of(com_rbuf, com_rbuf + sizeof com_rbuf, [](uint8_t b) { return b == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CatalogueRoutine, ::testing::ValuesIn(kRoutines),
                         [](const auto& info) { return std::string(info.param.name); });

// Every command of the catalogue has its routine above, once, and a code
// the catalogue lacks is nobody's.
TEST(Catalogue, EveryCommandHasItsRoutineAndNoOtherCodeIsKnown) {
  std::set<uint16_t> codes;
  for (const CommandEntry& entry : qx740::kCommands)
    EXPECT_TRUE(codes.insert(entry.code).second) << "code " << entry.code << " twice";
  std::set<uint16_t> routines;
  for (const RoutineCase& routine : kRoutines)
    routines.insert(routine.code);
  EXPECT_EQ(codes, routines) << "a command without its row in kRoutines";
  for (const uint16_t unknown : {0, 4, 19, 21, 40, 44, 49, 52, 99, 103, 0xFFFF}) {
    EXPECT_EQ(qx740::FindCommand(unknown), nullptr) << unknown;
    EXPECT_FALSE(qx740::CarriesSecret(unknown)) << unknown;
    EXPECT_EQ(qx740::ReplyTimeLimitMs(unknown), qx740::kQueryReplyLimitMs) << unknown;
  }
}

// A request of exactly its record fits, and so does one with the whole
// tail; one byte less or more does not.
TEST(Catalogue, RequestSizesFitAtTheirEdgesOnly) {
  for (const CommandEntry& entry : qx740::kCommands) {
    const size_t record = RequestSize(entry);
    EXPECT_TRUE(qx740::RequestSizeFits(entry, record)) << entry.name;
    EXPECT_TRUE(qx740::RequestSizeFits(entry, record + entry.requestTail)) << entry.name;
    EXPECT_FALSE(qx740::RequestSizeFits(entry, record + entry.requestTail + 1)) << entry.name;
    if (record > 0) {
      EXPECT_FALSE(qx740::RequestSizeFits(entry, record - 1)) << entry.name;
    }
  }
}

// The one frame reader: a well-formed frame's parts, spare bytes behind it
// left alone, and the header as it stands even when the frame is not whole.
TEST(FrameParse, GivesThePartsOfAWholeFrame) {
  using qx740::test::Bytes;
  Bytes frame = qx740::test::Frame(50, 7, {'k', 'e', 'y'});
  frame.insert(frame.end(), {0xEE, 0xEE});
  const auto parsed = qx740::ParseFrame(frame.data(), frame.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->cmd, 50);
  EXPECT_EQ(parsed->result, 7);
  EXPECT_EQ(parsed->payload, frame.data() + 12);
  EXPECT_EQ(parsed->payloadSize, 3u);
  EXPECT_EQ(parsed->frameSize, 19u);

  EXPECT_FALSE(qx740::ParseFrame(frame.data(), 18));
  const auto head = qx740::ReadFrameHead(frame.data(), 12);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->start, kFrameStart);
  EXPECT_EQ(head->packet_size, 3);
  EXPECT_FALSE(qx740::ReadFrameHead(frame.data(), 11));
}

}  // namespace
