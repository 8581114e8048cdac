#pragma once
// A link that passes every operation on to another link and writes each
// frame, as hex with secrets masked, to a sink (stderr for --verbose).

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/link.h"

namespace qx740 {

class LoggingLink : public Link {
 public:
  using Sink = std::function<void(const std::string&)>;
  LoggingLink(Link& inner, Sink sink) : inner_(inner), sink_(std::move(sink)) {}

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
  uint16_t lastRequest_ = 0;  // command code of the last frame written
};

}  // namespace qx740
