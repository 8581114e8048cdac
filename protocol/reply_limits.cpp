#include "protocol/reply_limits.h"

#include "protocol/catalogue.h"

namespace qx740 {

int ReplyTimeLimitMs(uint16_t cmd) {
  const CommandSpec* spec = FindCommand(cmd);
  return spec != nullptr && spec->box_works ? kWorkReplyLimitMs : kQueryReplyLimitMs;
}

}  // namespace qx740
