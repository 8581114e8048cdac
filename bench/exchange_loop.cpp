// A fixed number of command exchanges for counting instructions under
// callgrind:
//   exchange_loop frame N     N times cmd_build + cmd_check_result
//   exchange_loop sysinfo N   N whole cmd_get_sysinfo exchanges over an
//                             in-memory link that answers a canned reply
// bench/run runs each with two counts and divides the difference of the
// instruction totals by the difference of the counts, so the program's own
// start and end drop out.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "protocol/command.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "protocol/reply_text.h"

namespace {

constexpr std::string_view kVersionText = "QX740 V2.1.7 2024-03-18";

// A link that is always there and answers every request with one reply.
class CannedLink final : public qx740::Link {
 public:
  CannedLink() {
    replySize_ = qx740::BuildFrame(reply_, CMD_GET_SYSINFO, 0,
                                   reinterpret_cast<const uint8_t*>(kVersionText.data()),
                                   static_cast<int32_t>(kVersionText.size()));
  }
  const uint8_t* Reply() const { return reply_; }
  int32_t ReplySize() const { return replySize_; }

  bool OpenUsb() override { return true; }
  bool WriteUSB(const uint8_t* /*wbuf*/, int32_t /*wlen*/) override { return true; }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    std::memcpy(buf, reply_, static_cast<size_t>(replySize_));
    len = static_cast<uint32_t>(replySize_);
    return true;
  }
  bool CloseUSB() override { return true; }

 private:
  uint8_t reply_[64] = {};
  int32_t replySize_ = 0;
};

int64_t FrameLoop(const CannedLink& link, long count) {
  int64_t failures = 0;
  for (long i = 0; i < count; ++i) {
    cmd_build(CMD_GET_SYSINFO, data_buf, 0);
    if (cmd_check_result(CMD_GET_SYSINFO, link.Reply(), link.ReplySize()) != 0) ++failures;
  }
  return failures;
}

// Each exchange gets a fresh text, as the window's and the command-line
// tool's handlers do.
int64_t SysinfoLoop(long count) {
  int64_t failures = 0;
  size_t wrongTexts = 0;
  for (long i = 0; i < count; ++i) {
    qx740::ReplyTextBuffer info;
    if (cmd_get_sysinfo(0, info) != 0) ++failures;
    wrongTexts += info.Size() != kVersionText.size();
  }
  return failures + static_cast<int64_t>(wrongTexts);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s frame|sysinfo COUNT\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  CannedLink link;
  qx740::SetCommandLink(&link);
  int64_t failures = 0;
  if (mode == "frame") {
    failures = FrameLoop(link, count);
  } else if (mode == "sysinfo") {
    failures = SysinfoLoop(count);
  } else {
    std::fprintf(stderr, "unknown mode: %s\n", argv[1]);
    return 2;
  }
  qx740::SetCommandLink(nullptr);
  if (failures != 0) {
    std::fprintf(stderr, "%lld exchanges failed\n", static_cast<long long>(failures));
    return 1;
  }
  std::printf("%ld exchanges\n", count);
  return 0;
}
