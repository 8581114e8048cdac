// The command routines, through the program's USB link, against a box
// served by qx740-sim: what they send arrives in the box's state, what
// they fetch comes from the box.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "e2e/sim_link.h"
#include "e2e/sim_process.h"
#include "protocol/command.h"
#include "protocol/records.h"
#include "sim/model/base64.h"
#include "sim/model/box_model.h"
#include "support/fixed_text.h"

namespace qx740::e2e {
namespace {

// The simulator's arguments for a test that needs no announcements.
std::vector<std::string> Quiet(std::vector<std::string> args = {}) {
  // The flag goes in front, so an option and its value in the caller's list stay side by side:
  // {"--no-printer"} becomes {"--no-announce", "--no-printer"}.
  args.insert(args.begin(), "--no-announce");
  return args;
}

TEST(CommandRoutinesE2e, VersionAndPrinterComeFromTheBox) {
  const std::string version = "QX740 E2E 4.5.6 build 1";
  const std::string printer = "MFG:E2E Works;MDL:Proof 1;CMD:PCL;CLS:PRINTER;";
  SimProcess sim(Quiet({"--version-text", version, "--printer", printer}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());

  // The buffers start with "stale" so that a routine returning 0 without writing the box's reply
  // fails the text comparison.
  ReplyTextBuffer info("stale");
  EXPECT_EQ(cmd_get_sysinfo(0, info), 0);
  EXPECT_EQ(info.View(), version);
  // Starts at 99 so that the expected 0 has to come from the routine. Despite its name, the value
  // carries the box's result code: 0 here, kBoxNoPrinter in the test without a printer.
  int32_t count = 99;
  ReplyTextBuffer usb("stale");
  EXPECT_EQ(cmd_get_usbinfo(0, count, usb), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(usb.View(), printer);
}

TEST(CommandRoutinesE2e, PrinterQueryWithoutPrinterPassesTheBoxCodeThrough) {
  SimProcess sim(Quiet({"--no-printer"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  int32_t count = 0;
  ReplyTextBuffer usb("stale");
  EXPECT_EQ(cmd_get_usbinfo(0, count, usb), kBoxNoPrinter);
  // The code arrives twice, as return value and in count, and the old text "stale" has to be gone
  // although no printer text came.
  EXPECT_EQ(count, kBoxNoPrinter);
  EXPECT_EQ(usb.View(), "");
}

TEST(CommandRoutinesE2e, WiredSettingsArriveInTheBoxState) {
  SimProcess sim(Quiet());
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  struct Case {
    bool dhcp;
    std::string ip, mask, gw, dns;
  };
  const Case cases[] = {
      {false, "192.168.5.20", "255.255.255.0", "192.168.5.1", "8.8.8.8"},
      // With DHCP the address texts still travel unchanged.
      {true, "10.20.30.40", "255.0.0.0", "10.0.0.1", "10.0.0.2"},
      {false, "123.123.123.123", "255.255.255.252", "123.123.123.121", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    ASSERT_EQ(cmd_set_eth0(0, c.dhcp, c.ip, c.mask, c.gw, c.dns), 0);
    const auto eth0 = sim.Box()["eth0"];
    // The state holds DHCP as a number, so the bool is turned into 1 or 0 before comparing.
    EXPECT_EQ(eth0["dhcp"], c.dhcp ? 1 : 0);
    EXPECT_EQ(eth0["ip"], c.ip);
    EXPECT_EQ(eth0["mask"], c.mask);
    EXPECT_EQ(eth0["gw"], c.gw);
    EXPECT_EQ(eth0["dns"], c.dns);
  }
}

TEST(CommandRoutinesE2e, WifiScanJoinAndAddressReachTheBox) {
  // The last line lacks its LF: the box sends the text exactly as given.
  const std::string list = "hdr\nm1\t6\t-40\tOPEN\tNetA\nm2\t1\t-70\tWPA2\tNetB";
  // The process id in the name keeps test processes that run side by side from overwriting one
  // another's list.
  const std::string listFile =
      std::string(QX740_E2E_WORK_DIR) + "/aps-" + std::to_string(getpid()) + ".txt";
  std::filesystem::create_directories(QX740_E2E_WORK_DIR);
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // simulator opens the file. Binary mode keeps the bytes as written.
  std::ofstream(listFile, std::ios::binary) << list;

  SimProcess sim(Quiet({"--ap-list", listFile}));
  // Removing the file ahead of the Ready check cleans it up even when the simulator failed to
  // start.
  std::filesystem::remove(listFile);  // read once, at start
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  ReplyTextBuffer info;
  ASSERT_EQ(cmd_wifi_get_ap_list(0, info), 0);
  EXPECT_EQ(info.View(), list);

  TWifi_Network_Par net{};
  PutFixedText(net.ssid, sizeof net.ssid, "NetB");
  PutFixedText(net.password, sizeof net.password, "correct horse battery");
  ASSERT_EQ(cmd_wifi_set_network(0, net), 0);
  TWifi_Network_IP ip{};
  ip.dhcp = 0;
  PutFixedText(ip.ip, sizeof ip.ip, "172.16.0.9");
  PutFixedText(ip.mask, sizeof ip.mask, "255.255.0.0");
  PutFixedText(ip.gw, sizeof ip.gw, "172.16.0.1");
  PutFixedText(ip.dns, sizeof ip.dns, "172.16.0.1");
  ASSERT_EQ(cmd_wifi_set_ip(0, ip), 0);

  // One snapshot taken after both commands also shows that setting the address did not disturb the
  // network joined before it.
  const auto box = sim.Box();
  EXPECT_EQ(box["wifi_network"]["ssid"], "NetB");
  EXPECT_EQ(box["wifi_network"]["password"], "correct horse battery");
  EXPECT_EQ(box["wifi_ip"]["dhcp"], 0);
  EXPECT_EQ(box["wifi_ip"]["ip"], "172.16.0.9");
  EXPECT_EQ(box["wifi_ip"]["mask"], "255.255.0.0");
}

TEST(CommandRoutinesE2e, RemotePrintingParametersAreKeptPerConfigurationFile) {
  SimProcess sim(Quiet());
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  // Builds the record to send and, later, the record to expect from the same two texts. Starting
  // from TMQTT{} matters because the comparison below covers the whole struct, not just the texts.
  auto record = [](const std::string& cfgfile, const std::string& tag) {
    TMQTT m{};
    PutFixedText(m.cfgfile, sizeof m.cfgfile, cfgfile);
    PutFixedText(m.appid, sizeof m.appid, "id-" + tag);
    PutFixedText(m.appkey, sizeof m.appkey, "key-" + tag);
    PutFixedText(m.serverURL, sizeof m.serverURL, "mqtts://" + tag + ".example.net:8883");
    PutFixedText(m.devsno, sizeof m.devsno, "SN-" + tag);
    return m;
  };
  // Both records are stored before either is read back. A box with a single slot would then answer
  // the "mqtt.ini" query with the "two" values and fail.
  ASSERT_EQ(cmd_mqtt_set_par(0, record("mqtt.ini", "one")), 0);
  ASSERT_EQ(cmd_mqtt_set_par(0, record("config.ini", "two")), 0);

  for (const auto& [cfgfile, tag] :
       {std::pair{"mqtt.ini", "one"}, std::pair{"config.ini", "two"}}) {
    SCOPED_TRACE(cfgfile);
    // The record goes both ways: cfgfile tells the box which set is wanted, and the reply fills
    // the other fields of the same struct.
    TMQTT asked{};
    PutFixedText(asked.cfgfile, sizeof asked.cfgfile, cfgfile);
    ASSERT_EQ(cmd_mqtt_get_par(0, asked), 0);
    const TMQTT expected = record(cfgfile, tag);
    EXPECT_EQ(std::memcmp(&asked, &expected, sizeof asked), 0);
  }
  EXPECT_EQ(sim.Box()["mqtt"]["config.ini"]["serverURL"], "mqtts://two.example.net:8883");
}

TEST(CommandRoutinesE2e, UploadedFilesArriveWhole) {
  SimProcess sim(Quiet());
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(5000);
  // Size 0 skips the chunk loop, so the check follows the start directly. With chunks of 2048
  // bytes, 5000 ends in a short chunk of 904, and 1,000,000 takes 488 full chunks and one of 576.
  const size_t sizes[] = {0, 5000, 1'000'000};
  size_t kept = 0;
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> file(size);
    for (auto& b : file)
      b = static_cast<uint8_t>(random());
    // The uint32_t start value makes the addition unsigned. The largest possible sum, 1,000,000
    // times 255, is 255,000,000, so the cast to int32_t below cannot turn it negative.
    const uint32_t sum = std::accumulate(file.begin(), file.end(), uint32_t{0});
    const std::string name = "fw-" + std::to_string(size) + ".bin";

    ASSERT_EQ(cmd_upload_start(0, name, static_cast<int32_t>(size), static_cast<int32_t>(sum)), 0);
    for (size_t offset = 0; offset < size; offset += kUploadChunkSize) {
      // The loop condition keeps offset below size, so the subtraction cannot wrap around.
      const size_t length = std::min<size_t>(kUploadChunkSize, size - offset);
      ASSERT_EQ(cmd_upload_tran(0, static_cast<int32_t>(offset), file.data() + offset,
                                static_cast<int32_t>(length)),
                0)
          << "chunk at " << offset;
    }
    ASSERT_EQ(cmd_upload_crc(0), 0);
    ++kept;

    const auto files = sim.Box()["firmware"]["files"];
    // The box's list grows by one entry per completed upload and the newest is last, which is why
    // back() below is the file just sent.
    ASSERT_EQ(files.size(), kept);
    const auto& arrived = files.back();
    EXPECT_EQ(arrived["name"], name);
    EXPECT_EQ(arrived["size"], size);
    EXPECT_EQ(arrived["sum"], sum);
    // A byte sum does not change when chunks trade places, so the content itself is compared as
    // well.
    EXPECT_EQ(DecodeBase64(arrived["base64"].get<std::string>()), file);
  }
}

TEST(CommandRoutinesE2e, RestartedBoxIsAwayUntilItComesBack) {
  // An hour away means that the box cannot return while the test still checks for its absence.
  SimProcess sim(Quiet({"--restart-seconds", "3600"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  ASSERT_EQ(cmd_restart(0), 0);
  // The socket goes first, then the state file tells.
  ASSERT_TRUE(SimProcess::WaitFor([&] { return !sim.SocketPresent(); }));
  ASSERT_TRUE(SimProcess::WaitFor([&] { return sim.Box()["present"] == false; }));
  EXPECT_EQ(sim.Box()["away"], "restart");

  // A new search has to update the link's idea of the box; after it, a command fails with -1.
  link.Link().FindPrinter();
  EXPECT_FALSE(link.Link().USB.isFindPrint);
  ReplyTextBuffer info;
  EXPECT_EQ(cmd_get_sysinfo(0, info), -1);
}

TEST(CommandRoutinesE2e, RestartedBoxComesBackWithItsSettings) {
  SimProcess sim(Quiet({"--restart-seconds", "0.2"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  ASSERT_EQ(cmd_set_eth0(0, false, "10.1.2.3", "255.0.0.0", "10.0.0.1", "10.0.0.1"), 0);
  ASSERT_EQ(cmd_restart(0), 0);
  // Gone, then back: the state file records both.
  ASSERT_TRUE(SimProcess::WaitFor([&] {
    // All three conditions are read from one snapshot. Before the restart, away is already null
    // and present already true, so restarts == 1 is what tells the returned box from the one that
    // has not left yet.
    const auto box = sim.Box();
    return box["restarts"] == 1 && box["away"].is_null() && box["present"] == true;
  }));
  EXPECT_TRUE(sim.SocketPresent());

  // The box that came back has to be found again before the next command.
  link.Link().FindPrinter();
  ASSERT_TRUE(link.FoundBox());
  ReplyTextBuffer info;
  EXPECT_EQ(cmd_get_sysinfo(0, info), 0);
  EXPECT_EQ(sim.Box()["eth0"]["ip"], "10.1.2.3");
}

}  // namespace
}  // namespace qx740::e2e
