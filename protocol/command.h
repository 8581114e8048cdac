#pragma once
// The box's twelve commands. Each lays out its payload in data_buf, builds
// the request, and runs one exchange over the registered link: open, write,
// read one reply, check it, close. path 0 selects the link; any other value
// gives -1 once the frame is built. Results: 0 success, -1 a failed
// exchange, otherwise the box's own code (routines marked "0/-1" turn every
// non-zero result into -1). A text longer than its field is refused: -1 and
// nothing is sent. After an exchange that carried a secret (the WiFi
// password, the app key) every frame buffer is wiped, whatever the outcome.
// A reply's text goes to the caller's ReplyTextBuffer: no allocation.

#include <cstdint>
#include <string>

#include "protocol/records.h"
#include "protocol/reply_text.h"

int32_t cmd_get_sysinfo(int32_t path, qx740::ReplyTextBuffer& info);                  // 0/-1
int32_t cmd_get_usbinfo(int32_t path, int32_t& count, qx740::ReplyTextBuffer& info);  // check
int32_t cmd_restart(int32_t path);                                                    // check
int32_t cmd_set_eth0(int32_t path, bool dhcp, const std::string& ip, const std::string& mask,
                     const std::string& gw, const std::string& dns);        // check
int32_t cmd_wifi_get_ap_list(int32_t path, qx740::ReplyTextBuffer& info);   // 0/-1
int32_t cmd_wifi_set_network(int32_t path, const TWifi_Network_Par& wifi);  // 0/-1
int32_t cmd_wifi_set_ip(int32_t path, const TWifi_Network_IP& wifi);        // 0/-1
int32_t cmd_mqtt_get_par(int32_t path, TMQTT& mqtt);                        // 0/-1
int32_t cmd_mqtt_set_par(int32_t path, const TMQTT& mqtt);                  // 0/-1
int32_t cmd_upload_start(int32_t path, const std::string& filename, int32_t file_size,
                         int32_t crc);                                                   // check
int32_t cmd_upload_tran(int32_t path, int32_t addr, const uint8_t* data, int32_t size);  // check
int32_t cmd_upload_crc(int32_t path);                                                    // check

namespace qx740 {

// How the last exchange of the routines above went. The routines marked
// "0/-1" must fold failures into -1 for the window; the command-line tool
// reads the box's own code and the cause of a failure from here.
enum class ExchangeOutcome {
  kNotRun,       // refused before anything was sent, or path != 0
  kNoLink,       // no link registered
  kOpenFailed,   // the box could not be opened (gone from the link)
  kWriteFailed,  // the request was not written whole
  kBoxLeft,      // the box left the link during the exchange
  kNoReply,      // no reply bytes within the read time limit
  kBadReply,     // bytes came, but not a valid reply to the request
  kReplied,      // a valid reply; result holds the box's code
};

struct ExchangeRecord {
  uint16_t cmd = 0;
  ExchangeOutcome outcome = ExchangeOutcome::kNotRun;
  int32_t result = -1;  // the box's code when outcome is kReplied, else -1
};

const ExchangeRecord& LastExchange();

// True when the last exchange failed because the box was gone: it left
// during the exchange, or could no longer be opened.
bool LastExchangeLostTheBox();

// How the window and the command-line tool name that failure.
inline constexpr const char* kBoxLeftText = "the box left the link";

// Overwrites the shared frame buffers in a way the compiler keeps.
void WipeFrameBuffers();

}  // namespace qx740
