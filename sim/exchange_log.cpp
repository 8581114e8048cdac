#include "sim/exchange_log.h"

#include "protocol/catalogue.h"
#include "protocol/frame.h"

namespace qx740::sim {

std::string DescribeExchange(const uint8_t* request, size_t size, const BoxAnswer& answer) {
  std::string line = "request of " + std::to_string(size) + " bytes";
  if (const auto head = ReadFrameHead(request, size)) {
    line += ", command " + std::to_string(head->cmd);
    if (const CommandEntry* entry = FindCommand(head->cmd))
      line += " (" + std::string(entry->name) + ")";
  }
  const auto reply =
      answer.reply ? ReadFrameHead(answer.reply->data(), answer.reply->size()) : std::nullopt;
  if (reply) {
    line += ", result " + std::to_string(reply->result);
    if (!answer.why.empty()) line += " (" + answer.why + ")";
    line += ", reply of " + std::to_string(answer.reply->size()) + " bytes";
  } else {
    line += ", no reply";
  }
  if (answer.delayMs > 0) line += " after " + std::to_string(answer.delayMs) + " ms";
  return line;
}

}  // namespace qx740::sim
