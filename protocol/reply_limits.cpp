#include "protocol/reply_limits.h"

#include "protocol/records.h"

namespace qx740 {

int ReplyTimeLimitMs(uint16_t cmd) {
  switch (cmd) {
    case CMD_SET_ETH0:
    case CMD_WIFI_GET_AP_LIST:
    case CMD_WIFI_SET_NETWORK:
    case CMD_WIFI_SET_IP:
    case CMD_MQTT_SET_PAR:
    case CMD_UPLOAD_CRC:
      return kWorkReplyLimitMs;
    default:
      return kQueryReplyLimitMs;
  }
}

}  // namespace qx740
