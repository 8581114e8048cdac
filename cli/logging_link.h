#pragma once
// A link that passes every operation on to another link and tells a sink
// (stderr for --verbose) about each exchange: at kExchanges one line per
// exchange (command, sizes, result, time), at kFrames every frame as hex
// as well, secrets masked. Neither level ever shows a secret.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/link.h"

namespace qx740 {

class LoggingLink : public Link {
 public:
  enum class Level { kExchanges, kFrames };
  using Sink = std::function<void(const std::string&)>;
  LoggingLink(Link& inner, Sink sink, Level level = Level::kFrames)
      : inner_(inner), sink_(std::move(sink)), level_(level) {}

  bool OpenUsb() override;
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override;
  bool ReadUSB(uint8_t* buf, uint32_t& len) override;
  bool CloseUSB() override;
  // A hold on this link holds the link beneath.
  void Hold() override { inner_.Hold(); }
  void Release() override { inner_.Release(); }
  bool BoxLeft() const override { return inner_.BoxLeft(); }

 private:
  Link& inner_;
  Sink sink_;
  Level level_;
  uint16_t lastRequest_ = 0;  // command code of the last frame written
  size_t lastRequestSize_ = 0;
  std::chrono::steady_clock::time_point sentAt_;
};

}  // namespace qx740
