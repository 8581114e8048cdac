/*
 * Grants the longer reply limit only to catalogued commands whose box_works flag is set.
 */
#include "protocol/reply_limits.h"

#include "protocol/catalogue.h"

namespace qx740 {

int ReplyTimeLimitMs(uint16_t cmd) {
  const CommandEntry* entry = FindCommand(cmd);
  return entry != nullptr && entry->box_works ? kWorkReplyLimitMs : kQueryReplyLimitMs;
}

}  // namespace qx740
