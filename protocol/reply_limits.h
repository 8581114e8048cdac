#pragma once
// How long the host waits for the box's reply, per command. Queries are
// answered at once; after some commands the box does real work before it
// answers (applies network settings, scans for access points, checks and
// stores a firmware file), so their replies get a longer limit.

#include <cstdint>
#include <string>

namespace qx740 {

inline constexpr int kQueryReplyLimitMs = 5000;
inline constexpr int kWorkReplyLimitMs = 30000;

// The limit for the reply to a request with code cmd (kQueryReplyLimitMs
// for codes the box does not know).
int ReplyTimeLimitMs(uint16_t cmd);

// The names of the commands whose replies get kWorkReplyLimitMs, as the
// catalogue and the frame dumps name them: "set-eth0, wifi-get-ap-list, ...".
std::string WorkCommandNames();

}  // namespace qx740
