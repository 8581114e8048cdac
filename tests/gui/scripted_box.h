#pragma once
// A box on the command link for the window tests that need what the box
// model does not do: a chosen reply to a chosen request (the nth refused, a
// reply the model would never send), a hook into each exchange, a slow link.
// It keeps every request it received. A request with no answer chosen gets
// none, as when no box is attached; AcceptAll() makes it result 0 instead.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/frame.h"
#include "protocol/link.h"
#include "sent_request.h"

namespace qx740::test {

class ScriptedBox : public Link {
 public:
  ScriptedBox() { SetCommandLink(this); }
  ~ScriptedBox() override { SetCommandLink(nullptr); }
  ScriptedBox(const ScriptedBox&) = delete;
  ScriptedBox& operator=(const ScriptedBox&) = delete;

  // Every request with code cmd gets this reply.
  void Answer(uint16_t cmd, int32_t result, std::string_view payload = {}) {
    standing_[cmd] = {result, AsBytes(payload)};
  }
  void Answer(uint16_t cmd, int32_t result, Bytes payload) {
    standing_[cmd] = {result, std::move(payload)};
  }
  // Only the next request with code cmd gets this reply; such replies are
  // used in the order given, before the standing one.
  void AnswerNext(uint16_t cmd, int32_t result, std::string_view payload = {}) {
    once_[cmd].push_back({result, AsBytes(payload)});
  }
  // A code without a reply of its own gets result 0 and no payload.
  void AcceptAll() { acceptAll_ = true; }
  // The nth request (from 1) with code cmd gets result, with the payload it
  // would have had.
  void Refuse(uint16_t cmd, int nth, int32_t result) { refusals_[{cmd, nth}] = result; }

  // After this many requests the box is gone: opening the link fails.
  std::optional<size_t> unplugAfter;
  // Called with each request as it is written, before the reply.
  std::function<void(const Request&)> onRequest;
  // Each exchange takes at least this long, as over a slow link. Longer than
  // the window's time slice, it gives one exchange per pass of the event
  // loop, so that an event posted during one exchange is handled before
  // the next.
  std::chrono::milliseconds slowness{0};

  std::vector<Request> requests;

  std::vector<Request> Requests(uint16_t cmd) const {
    std::vector<Request> found;
    for (const Request& request : requests) {
      if (request.cmd == cmd) found.push_back(request);
    }
    return found;
  }

  bool OpenUsb() override { return !unplugAfter || requests.size() < *unplugAfter; }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    requests.push_back(DecodeRequest(wbuf, static_cast<size_t>(wlen)));
    const uint16_t cmd = requests.back().cmd;
    reply_ = ReplyTo(cmd, ++counts_[cmd]);
    if (onRequest) onRequest(requests.back());
    if (slowness.count() > 0) std::this_thread::sleep_for(slowness);
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    len = 0;
    if (!reply_) return false;
    len = static_cast<uint32_t>(BuildFrame(buf, requests.back().cmd, reply_->result,
                                           reply_->payload.data(),
                                           static_cast<int32_t>(reply_->payload.size())));
    reply_.reset();
    return true;
  }
  bool CloseUSB() override { return true; }

 private:
  struct Reply {
    int32_t result = 0;
    Bytes payload;
  };

  static Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

  std::optional<Reply> ReplyTo(uint16_t cmd, int nth) {
    std::optional<Reply> reply;
    auto queued = once_.find(cmd);
    if (queued != once_.end() && !queued->second.empty()) {
      reply = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (const auto standing = standing_.find(cmd); standing != standing_.end()) {
      reply = standing->second;
    } else if (acceptAll_) {
      reply = Reply{};
    }
    const auto refused = refusals_.find({cmd, nth});
    if (refused != refusals_.end()) {
      if (!reply) reply = Reply{};
      reply->result = refused->second;
    }
    return reply;
  }

  std::map<uint16_t, Reply> standing_;
  std::map<uint16_t, std::deque<Reply>> once_;
  std::map<std::pair<uint16_t, int>, int32_t> refusals_;
  std::map<uint16_t, int> counts_;
  bool acceptAll_ = false;
  std::optional<Reply> reply_;
};

}  // namespace qx740::test
