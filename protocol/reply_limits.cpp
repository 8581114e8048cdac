#include "protocol/reply_limits.h"

#include "protocol/catalogue.h"

namespace qx740 {

int ReplyTimeLimitMs(uint16_t cmd) {
  const CommandEntry* entry = FindCommand(cmd);
  return entry != nullptr && entry->boxWorks ? kWorkReplyLimitMs : kQueryReplyLimitMs;
}

std::string WorkCommandNames() {
  std::string names;
  for (const CommandEntry& entry : kCommands) {
    if (!entry.boxWorks) continue;
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

}  // namespace qx740
