#include "cli/logging_link.h"

#include "cli/frame_dump.h"

namespace qx740 {
namespace {

std::string Described(const char* what, const uint8_t* frame, size_t size,
                      uint16_t contextCommand) {
  const uint16_t command = cli::FrameCommand(frame, size);
  std::string text = std::string(what) + " " + std::to_string(size) + " bytes";
  if (size > 0) text += ", " + cli::CommandWords(command);
  text += "\n";
  return text + cli::FieldNames(frame, size, contextCommand) +
         cli::HexDump(frame, size, cli::SecretBytes(frame, size, contextCommand));
}

}  // namespace

bool LoggingLink::OpenUsb() {
  const bool ok = inner_.OpenUsb();
  if (!ok) sink_("open failed\n");
  return ok;
}

bool LoggingLink::WriteUSB(const uint8_t* wbuf, int32_t wlen) {
  const size_t size = wlen > 0 ? static_cast<size_t>(wlen) : 0;
  lastRequest_ = cli::FrameCommand(wbuf, size);
  sink_(Described(">", wbuf, size, 0));
  const bool ok = inner_.WriteUSB(wbuf, wlen);
  if (!ok) sink_("write failed\n");
  return ok;
}

bool LoggingLink::ReadUSB(uint8_t* buf, uint32_t& len) {
  const bool ok = inner_.ReadUSB(buf, len);
  if (len == 0) {
    sink_("< no reply\n");
  } else {
    sink_(Described("<", buf, len, lastRequest_));
  }
  return ok;
}

bool LoggingLink::CloseUSB() {
  return inner_.CloseUSB();
}

}  // namespace qx740
