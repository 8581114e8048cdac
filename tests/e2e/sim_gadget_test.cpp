// qx740-sim --gadget on a stand-in for the printer gadget's character
// device: a pseudo-terminal in raw mode is, like the gadget, a poll-able
// byte stream in both directions that keeps no write boundaries. The test
// plays the host on the master side; every reply is compared byte for byte
// with what the box model gives for the same requests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sim_process.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "sim/model/box_fault.h"
#include "sim/model/box_model.h"
#include "support/fixed_text.h"
#include "tests/common/frame_bytes.h"
#include "tests/common/record_bytes.h"

namespace qx740::e2e {
namespace {

using Bytes = std::vector<uint8_t>;

// Both ends of a pseudo-terminal in raw mode: the simulator opens the
// slave by its name, the test writes and reads on the master. The test
// keeps a slave descriptor too, so that the master never sees the slave
// side closed while the simulator reopens it.
class PtyDevice {
 public:
  PtyDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    path_ = name;
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    ok_ = MakeRaw(master_) && MakeRaw(slave_);
  }
  ~PtyDevice() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Path() const { return path_; }

  // The host's side: writes all of bytes (the pty takes them as the
  // simulator reads).
  bool Write(const Bytes& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }

  // Reads exactly size bytes; fewer when the wait limit passes first.
  Bytes Read(size_t size) const {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (got.size() < size && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[8192];
      const size_t want = std::min(sizeof buf, size - got.size());
      const ssize_t n = read(master_, buf, want);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  static bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  bool ok_ = false;
};

using qx740::test::FrameOf;

using qx740::test::RecordBytes;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

// A header with a start mark and packet_size, and nothing after it.
Bytes Header(int32_t packet_size) {
  Bytes head = FrameOf(1);
  head.resize(12);
  std::memcpy(head.data() + 8, &packet_size, 4);
  return head;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The faults of the simulator under test, given to the mirror model too.
const std::vector<std::string> kFaults = {"2:size:4096", "41:size:6000", "50:delay:300"};

BoxConfig MirrorConfig() {
  BoxConfig config;
  for (const auto& text : kFaults) {
    const auto parsed = ParseFaultSpec(text, nullptr);
    if (parsed) config.faults[parsed->cmd].push_back(parsed->fault);
  }
  return config;
}

TEST(SimGadgetE2e, CutsRequestsOutOfTheStreamAndAnswersAsTheBoxModel) {
  PtyDevice device;
  ASSERT_TRUE(device.Ok());
  std::vector<std::string> args = {"--gadget", device.Path(), "--no-announce", "--verbose"};
  for (const auto& fault : kFaults)
    args.insert(args.end(), {"--fault", fault});
  SimProcess sim(args);
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  EXPECT_EQ(sim.Banner(),
            (std::vector<std::string>{"box SIM0001 gadget:" + device.Path(), "ready"}));

  const std::string secretKey = "k3y-never-in-logs";
  TMQTT mqtt{};
  PutFixedText(mqtt.cfgfile, sizeof mqtt.cfgfile, "mqtt.ini");
  PutFixedText(mqtt.appid, sizeof mqtt.appid, "app-7");
  PutFixedText(mqtt.appkey, sizeof mqtt.appkey, secretKey);
  TMQTT ask{};
  PutFixedText(ask.cfgfile, sizeof ask.cfgfile, "mqtt.ini");
  Bytes file(2048);
  for (size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<uint8_t>(i * 13 + 0xAA);  // AA and 55 bytes inside the payload
  TFileInfo info{};
  PutFixedText(info.filename, sizeof info.filename, "fw.bin");
  info.filesize = static_cast<uint32_t>(file.size());
  info.crc = static_cast<uint32_t>(cmd_get_crc(file.data(), static_cast<int32_t>(file.size())));
  const Bytes chunk = FrameOf(CMD_UPLOAD_TRAN, Join({Bytes(4, 0), file}));

  const Bytes version = FrameOf(CMD_GET_SYSINFO);
  const Bytes printer = FrameOf(CMD_GET_USBINFO);    // answered with exactly 4096 bytes
  const Bytes scan = FrameOf(CMD_WIFI_GET_AP_LIST);  // answered with 6000 bytes
  const Bytes set = FrameOf(CMD_MQTT_SET_PAR, RecordBytes(mqtt));
  const Bytes get = FrameOf(CMD_MQTT_GET_PAR, RecordBytes(ask));  // answered 300 ms late
  const Bytes start = FrameOf(CMD_UPLOAD_START, RecordBytes(info));
  const Bytes check = FrameOf(CMD_UPLOAD_CRC);
  Bytes badSum = version;
  badSum.back() ^= 0x01;

  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    std::vector<Bytes> requests;  // the frames in them, as the box must hear them
  };
  const Case cases[] = {
      {"one request in three pieces",
       {Slice(version, 0, 1), Slice(version, 1, 7), Slice(version, 7, 16)},
       {version}},
      {"two requests in one write", {Join({version, printer})}, {version, printer}},
      {"garbage before and between",
       {Join({Text("garbage"), version, Text("\xAA\x01"), scan})},
       {version, scan}},
      {"a bogus header, then a request", {Join({Header(-1), printer})}, {printer}},
      {"a request failing its checksum, then a good one",
       {Join({badSum, version})},
       {badSum, version}},
      {"a delayed reply keeps its place", {Join({set, get, version})}, {set, get, version}},
      {"an upload, its chunk cut at odd places",
       {Join({start, Slice(chunk, 0, 13)}), Slice(chunk, 13, 1501),
        Join({Slice(chunk, 1501, chunk.size()), check})},
       {start, chunk, check}},
  };
  BoxModel mirror(MirrorConfig());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes expected;
    for (const auto& request : c.requests) {
      const auto reply = mirror.Handle(request.data(), request.size());
      if (reply) expected.insert(expected.end(), reply->begin(), reply->end());
    }
    for (const auto& piece : c.writes) {
      ASSERT_TRUE(device.Write(piece));
      // Apart in time, so that the pieces mostly come out of separate reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(device.Read(expected.size()), expected);
  }
  // Nothing more than predicted came: the next reply is the next read.
  ASSERT_TRUE(device.Write(version));
  const auto last = mirror.Handle(version.data(), version.size());
  EXPECT_EQ(device.Read(last->size()), *last);

  const auto box = sim.Box();
  EXPECT_EQ(box["stream"]["skipped_bytes"], 7 + 2 + 12);
  EXPECT_EQ(box["stream"]["bogus_headers"], 1);
  EXPECT_EQ(box["unreadable_requests"], 1);
  ASSERT_EQ(box["firmware"]["files"].size(), 1u);
  EXPECT_EQ(box["firmware"]["files"][0]["size"], file.size());
  EXPECT_EQ(box["mqtt"]["mqtt.ini"]["appid"], "app-7");
  EXPECT_EQ(sim.Stop(), 0);
  const std::string log = sim.ErrorOutput();
  EXPECT_NE(log.find("command 51"), std::string::npos) << log;
  EXPECT_EQ(log.find(secretKey), std::string::npos);
}

TEST(SimGadgetE2e, GivesUpOnAHeaderWhoseRestNeverComes) {
  // The header announces 100 bytes; the request behind it is shorter, so it
  // would stay swallowed if the box waited for ever.
  PtyDevice device;
  ASSERT_TRUE(device.Ok());
  SimProcess sim({"--gadget", device.Path(), "--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const Bytes version = FrameOf(CMD_GET_SYSINFO);
  ASSERT_TRUE(device.Write(Join({Header(100), version})));
  BoxModel mirror;
  const auto reply = mirror.Handle(version.data(), version.size());
  EXPECT_EQ(device.Read(reply->size()), *reply);
  EXPECT_EQ(sim.Box()["stream"]["stale_frames"], 1);
}

TEST(SimGadgetE2e, IgnoresRequestsWhileAwayAfterARestart) {
  const std::string udcName = "dummy_udc.7";
  for (const bool withUdc : {false, true}) {
    SCOPED_TRACE(withUdc ? "unbinding through the UDC file" : "without a UDC file");
    PtyDevice device;
    ASSERT_TRUE(device.Ok());
    // A plain file stands in for the gadget's UDC attribute.
    std::string udc = std::filesystem::temp_directory_path() / "qx740-udc-XXXXXX";
    const int udcFd = mkstemp(udc.data());
    ASSERT_GE(udcFd, 0);
    close(udcFd);
    std::ofstream(udc) << udcName << '\n';
    // Long enough that the request sent while away surely arrives before the box is back.
    std::vector<std::string> args = {"--gadget", device.Path(), "--no-announce",
                                     "--restart-seconds", "3"};
    if (withUdc) args.insert(args.end(), {"--gadget-udc", udc});
    SimProcess box(args);
    ASSERT_TRUE(box.Ready()) << box.Error();

    BoxModel mirror;
    const Bytes restart = FrameOf(CMD_RESTART);
    const auto restarted = mirror.Handle(restart.data(), restart.size());
    ASSERT_TRUE(device.Write(restart));
    EXPECT_EQ(device.Read(restarted->size()), *restarted);
    ASSERT_TRUE(SimProcess::WaitFor([&] { return box.Box()["present"] == false; }));
    if (withUdc) {
      ASSERT_TRUE(SimProcess::WaitFor([&] { return ReadFile(udc) == "\n"; }));
    }

    // Heard while away: never answered, not even once the box is back.
    ASSERT_TRUE(device.Write(FrameOf(CMD_GET_USBINFO)));
    ASSERT_TRUE(SimProcess::WaitFor([&] { return box.Box()["present"] == true; }));
    if (withUdc) {
      EXPECT_EQ(ReadFile(udc), udcName + "\n");
    }

    mirror.ComeBack();
    const Bytes version = FrameOf(CMD_GET_SYSINFO);
    const auto reply = mirror.Handle(version.data(), version.size());
    ASSERT_TRUE(device.Write(version));
    EXPECT_EQ(device.Read(reply->size()), *reply);
    EXPECT_FALSE(box.Box()["requests"].contains("2"));
    EXPECT_EQ(box.Box()["restarts"], 1);
    // A plain file left as it was found.
    EXPECT_EQ(ReadFile(udc), udcName + "\n");
    std::filesystem::remove(udc);
  }
}

TEST(SimGadgetE2e, KeepsRunningWhenTheHostSideHangsUp) {
  PtyDevice device;
  ASSERT_TRUE(device.Ok());
  SimProcess sim({"--gadget", device.Path(), "--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  EXPECT_EQ(sim.Box()["stream"]["open"], true);
  device.CloseMaster();
  ASSERT_TRUE(SimProcess::WaitFor([&] { return sim.Box()["stream"]["open"] == false; }));
  // Still there, trying to open the device again, until told to stop.
  EXPECT_EQ(waitpid(sim.Pid(), nullptr, WNOHANG), 0);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimGadgetE2e, RefusesAMissingDeviceAndMoreThanOneBox) {
  PtyDevice device;
  ASSERT_TRUE(device.Ok());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"no such device", {"--gadget", "/nonexistent/g_printer0"}, "/nonexistent/g_printer0"},
      {"two boxes", {"--gadget", device.Path(), "--boxes", "2"}, "--boxes"},
      {"UDC file without a device", {"--gadget-udc", "/tmp/UDC"}, "--gadget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimProcess sim(c.args);
    EXPECT_FALSE(sim.Ready());
    EXPECT_NE(sim.ErrorOutput().find(c.message), std::string::npos) << sim.ErrorOutput();
  }
}

}  // namespace
}  // namespace qx740::e2e
