#include "sim/exchange_log.h"

#include <cstring>

namespace qx740::sim {

std::string DescribeExchange(const uint8_t* request, size_t size, const BoxAnswer& answer) {
  std::string line = "request of " + std::to_string(size) + " bytes";
  if (size >= 4) line += ", command " + std::to_string(request[2] | request[3] << 8);
  if (answer.reply && answer.reply->size() >= 8) {
    int32_t result = 0;
    std::memcpy(&result, answer.reply->data() + 4, sizeof result);
    line += ", result " + std::to_string(result);
    if (!answer.why.empty()) line += " (" + answer.why + ")";
    line += ", reply of " + std::to_string(answer.reply->size()) + " bytes";
  } else {
    line += ", no reply";
  }
  if (answer.delay_ms > 0) line += " after " + std::to_string(answer.delay_ms) + " ms";
  return line;
}

}  // namespace qx740::sim
