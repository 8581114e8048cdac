/*
 * Passes each operation to the inner link and reports it to the sink. WriteUSB notes the request's
 * command, size and start time; ReadUSB describes the reply with them, so a read is taken to
 * answer the latest write. At frame level each frame is dumped as it passes, while at exchange
 * level one line follows the read, or a failed write.
 */
#include "cli/logging_link.h"

#include "cli/frame_dump.h"
#include "protocol/frame.h"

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
  // A negative length is logged as 0, yet the inner link still gets wlen as it came.
  const size_t size = wlen > 0 ? static_cast<size_t>(wlen) : 0;
  lastRequest_ = cli::FrameCommand(wbuf, size);
  lastRequestSize_ = size;
  // Taken before the write, so the time reported after the read covers sending as well as waiting.
  sentAt_ = std::chrono::steady_clock::now();
  if (level_ == Level::kFrames) sink_(Described(">", wbuf, size, 0));
  const bool ok = inner_.WriteUSB(wbuf, wlen);
  if (!ok) {
    sink_(level_ == Level::kFrames ? "write failed\n"
                                   : cli::CommandWords(lastRequest_) + ": sent " +
                                         std::to_string(size) + " bytes, write failed\n");
  }
  return ok;
}

bool LoggingLink::ReadUSB(uint8_t* buf, uint32_t& len) {
  const bool ok = inner_.ReadUSB(buf, len);
  if (level_ == Level::kFrames) {
    // The length decides, not ok: bytes that came with a failed read are still shown.
    sink_(len == 0 ? "< no reply\n" : Described("<", buf, len, lastRequest_));
    return ok;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - sentAt_)
                      .count();
  std::string line =
      cli::CommandWords(lastRequest_) + ": sent " + std::to_string(lastRequestSize_) + " bytes, ";
  if (len == 0) {
    line += "no reply";
  } else {
    line += "got " + std::to_string(len) + " bytes, ";
    // Only the header's result: the payload may carry a secret.
    const auto head = ReadFrameHead(buf, len);
    line += head ? "result " + std::to_string(head->result) : std::string("no valid header");
  }
  sink_(line + ", " + std::to_string(ms) + " ms\n");
  return ok;
}

bool LoggingLink::CloseUSB() {
  return inner_.CloseUSB();
}

}  // namespace qx740
