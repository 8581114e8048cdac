// The simulator that the CTest fixture starts for the whole run: reached
// through XDG_RUNTIME_DIR, its state in QX740_SIM_STATE_FILE.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "protocol/command.h"
#include "protocol/link.h"
#include "usb/usb_link.h"
#include "usb/virtual_dir.h"

namespace qx740 {
namespace {

nlohmann::json SharedState() {
  const char* path = std::getenv("QX740_SIM_STATE_FILE");
  if (path == nullptr) return nullptr;
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

TEST(SharedSimE2e, CommandsReachTheFixtureBox) {
  const auto state = SharedState();
  ASSERT_TRUE(state.is_object()) << "run through ctest: the fixture provides the simulator";
  const auto& box = state["boxes"][0];

  UsbLink link;
  link.UseBoxIdentifiers();
  link.FindPrinter();
  ASSERT_TRUE(link.USB.isFindPrint);
  EXPECT_EQ(link.USB.PrintAddr, kVirtualPathPrefix + box["socket"].get<std::string>());
  SetCommandLink(&link);
  ReplyTextBuffer info;
  EXPECT_EQ(cmd_get_sysinfo(0, info), 0);
  EXPECT_EQ(info.View(), box["version"].get<std::string>());

  const std::string dns = "10.77." + std::to_string(getpid() % 250) + ".1";
  EXPECT_EQ(cmd_set_eth0(0, true, "", "", "", dns), 0);
  // The simulator writes its state at most a few times a second: the
  // change shows within a moment (the bound only ends a test gone wrong).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SharedState()["boxes"][0]["eth0"]["dns"] != dns && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SharedState()["boxes"][0]["eth0"]["dns"], dns);
  SetCommandLink(nullptr);
}

}  // namespace
}  // namespace qx740
