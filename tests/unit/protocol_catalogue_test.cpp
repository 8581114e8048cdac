// The command catalogue against the box's commands as documented: request
// record sizes, reply kinds and secret fields written out as plain numbers
// here, so that a wrong record or a wrong entry shows.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <set>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/reply_limits.h"
#include "protocol_frame_bytes.h"

namespace {

using qx740::CommandEntry;
using qx740::ReplyKind;

struct Expected {
  const char* name;
  uint16_t code;
  size_t request;  // bytes of the request's fixed part
  size_t tail;     // further bytes it may carry
  ReplyKind reply;
  size_t secretOffset;  // within the payload
  size_t secretWidth;   // 0: nothing secret
  bool wifi;
  bool longReplyLimit;
};

// clang-format off
const Expected kExpected[] = {
  {"get_sysinfo",      1,   0,   0,     ReplyKind::kText,    0,   0,   false, false},
  {"get_usbinfo",      2,   0,   0,     ReplyKind::kText,    0,   0,   false, false},
  {"restart",          3,   0,   0,     ReplyKind::kNothing, 0,   0,   false, false},
  {"set_eth0",         20,  84,  0,     ReplyKind::kNothing, 0,   0,   false, true},
  {"wifi_get_ap_list", 41,  0,   0,     ReplyKind::kText,    0,   0,   true,  true},
  {"wifi_set_network", 42,  136, 0,     ReplyKind::kNothing, 104, 32,  true,  true},
  {"wifi_set_ip",      43,  84,  0,     ReplyKind::kNothing, 0,   0,   true,  true},
  {"mqtt_get_par",     50,  576, 0,     ReplyKind::kRecord,  160, 128, false, false},
  {"mqtt_set_par",     51,  576, 0,     ReplyKind::kNothing, 160, 128, false, true},
  {"upload_start",     100, 40,  0,     ReplyKind::kNothing, 0,   0,   false, false},
  {"upload_tran",      101, 4,   10220, ReplyKind::kNothing, 0,   0,   false, false},
  {"upload_crc",       102, 0,   0,     ReplyKind::kNothing, 0,   0,   false, true},
};
// clang-format on

// Cases show by their name, not as raw bytes.
void PrintTo(const Expected& want, std::ostream* out) {
  *out << want.name;
}

class CatalogueEntry : public ::testing::TestWithParam<Expected> {};

TEST_P(CatalogueEntry, MatchesTheCommand) {
  const Expected& want = GetParam();
  const CommandEntry* entry = qx740::FindCommand(want.code);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->code, want.code);
  EXPECT_EQ(entry->request_size, want.request);
  EXPECT_EQ(entry->request_tail, want.tail);
  EXPECT_EQ(entry->reply, want.reply);
  EXPECT_EQ(entry->secret.offset, want.secretOffset);
  EXPECT_EQ(entry->secret.width, want.secretWidth);
  EXPECT_EQ(qx740::CarriesSecret(want.code), want.secretWidth > 0);
  EXPECT_EQ(entry->needs_wifi, want.wifi);
  EXPECT_EQ(qx740::ReplyTimeLimitMs(want.code),
            want.longReplyLimit ? qx740::kWorkReplyLimitMs : qx740::kQueryReplyLimitMs);
}

// A request of exactly the fixed part fits, and so does one with the whole
// tail; one byte less or more does not.
TEST_P(CatalogueEntry, RequestSizesFitAtTheirEdgesOnly) {
  const Expected& want = GetParam();
  const CommandEntry& entry = *qx740::FindCommand(want.code);
  EXPECT_TRUE(qx740::RequestSizeFits(entry, want.request));
  EXPECT_TRUE(qx740::RequestSizeFits(entry, want.request + want.tail));
  EXPECT_FALSE(qx740::RequestSizeFits(entry, want.request + want.tail + 1));
  if (want.request > 0) {
    EXPECT_FALSE(qx740::RequestSizeFits(entry, want.request - 1));
  }
  // The largest request still fits the request buffer.
  EXPECT_LE(want.request + want.tail, static_cast<size_t>(kMaxRequestPayload));
}

INSTANTIATE_TEST_SUITE_P(Commands, CatalogueEntry, ::testing::ValuesIn(kExpected),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Catalogue, HoldsTheTwelveCommandsOnceAndNoOthers) {
  std::set<uint16_t> codes;
  for (const CommandEntry& entry : qx740::kCommands)
    EXPECT_TRUE(codes.insert(entry.code).second) << "code " << entry.code << " twice";
  std::set<uint16_t> expected;
  for (const Expected& want : kExpected)
    expected.insert(want.code);
  EXPECT_EQ(codes, expected);
  for (const uint16_t unknown : {0, 4, 19, 21, 40, 44, 49, 52, 99, 103, 0xFFFF}) {
    EXPECT_EQ(qx740::FindCommand(unknown), nullptr) << unknown;
    EXPECT_FALSE(qx740::CarriesSecret(unknown)) << unknown;
    EXPECT_EQ(qx740::ReplyTimeLimitMs(unknown), qx740::kQueryReplyLimitMs) << unknown;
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
  EXPECT_EQ(parsed->payload_size, 3u);
  EXPECT_EQ(parsed->frame_size, 19u);

  EXPECT_FALSE(qx740::ParseFrame(frame.data(), 18));
  const auto head = qx740::ReadFrameHead(frame.data(), 12);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->start, kFrameStart);
  EXPECT_EQ(head->packet_size, 3);
  EXPECT_FALSE(qx740::ReadFrameHead(frame.data(), 11));
}

}  // namespace
