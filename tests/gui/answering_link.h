#pragma once
// A box on the command link for the window tests: it answers each command
// code with a chosen result and payload (no answer at all when none was
// chosen, as when no box is attached) and keeps every request it received.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"
#include "protocol/link.h"

namespace qx740::test {

class AnsweringLink : public Link {
 public:
  struct Request {
    uint16_t cmd = 0;
    std::string payload;
  };

  AnsweringLink() { SetCommandLink(this); }
  ~AnsweringLink() override { SetCommandLink(nullptr); }
  AnsweringLink(const AnsweringLink&) = delete;
  AnsweringLink& operator=(const AnsweringLink&) = delete;

  void Answer(uint16_t cmd, int32_t result, std::string_view payload = {}) {
    std::vector<uint8_t> frame(16 + payload.size());
    const int32_t size =
        BuildFrame(frame.data(), cmd, result, reinterpret_cast<const uint8_t*>(payload.data()),
                   static_cast<int32_t>(payload.size()));
    frame.resize(static_cast<size_t>(size));
    answers_[cmd] = std::move(frame);
  }

  bool OpenUsb() override { return true; }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    if (wlen < head_size) return false;
    THead head;
    std::memcpy(&head, wbuf, sizeof head);
    requests.push_back({head.cmd, std::string(reinterpret_cast<const char*>(wbuf) + head_size,
                                              static_cast<size_t>(head.packet_size))});
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    len = 0;
    if (requests.empty()) return false;
    const auto found = answers_.find(requests.back().cmd);
    if (found == answers_.end()) return false;
    std::memcpy(buf, found->second.data(), found->second.size());
    len = static_cast<uint32_t>(found->second.size());
    return true;
  }
  bool CloseUSB() override { return true; }

  std::vector<Request> requests;

 private:
  std::map<uint16_t, std::vector<uint8_t>> answers_;
};

}  // namespace qx740::test
