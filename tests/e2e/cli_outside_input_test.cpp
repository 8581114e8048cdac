// qx740ctl against what others control: a box's texts, announcements from
// forged senders, and names in the box folder. No control character that
// could drive the operator's terminal or reorder what it shows reaches its
// output (JSON keeps the value, as escapes), and the device list of
// discover stays bounded however many senders a spoofer invents.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/free_udp_port.h"
#include "e2e/sim_process.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

// Fits the 32-byte version field of an announcement. C1 as UTF-8 (CSI), a
// raw CSI byte, a right-to-left override, an isolate and an escape
// sequence; nothing in it that a terminal may see.
const std::string kHostile =
    "LIVE\xe2\x80\xae"
    "1.0\xc2\x9b"
    "31m\x9b"
    "2J\xe2\x81\xa6x\x1b[0m";
// The same as a terminal gets it: each control one '?'.
const std::string kHostileShown = "LIVE?1.0?31m?2J?x?[0m";
// The same as JSON's value: the raw byte (no UTF-8) becomes U+FFFD, the
// characters stay, written as escapes.
const std::string kHostileInJson =
    "LIVE\xe2\x80\xae"
    "1.0\xc2\x9b"
    "31m\xef\xbf\xbd"
    "2J\xe2\x81\xa6x\x1b[0m";

// What must never appear in output: C0 controls but LF and TAB, DEL, C1
// controls as UTF-8, any 0x9B byte (kHostile holds it only as a control),
// the bidirectional controls U+202A..U+202E and U+2066..U+2069.
std::string FirstUnsafe(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    const auto next = [&](size_t k) {
      return i + k < out.size() ? static_cast<unsigned char>(out[i + k]) : 0;
    };
    const bool c0 = (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F;
    const bool c1 = (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) || b == 0x9B;
    const bool bidi = b == 0xE2 && ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                                    (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9));
    if (c0 || c1 || bidi) {
      std::ostringstream where;
      where << "byte 0x" << std::hex << int{b} << " at " << std::dec << i << " in: " << out;
      return where.str();
    }
  }
  return {};
}

// A runtime directory of this test's own, holding the box folder.
class BoxFolder {
 public:
  BoxFolder() {
    std::string pattern = "/tmp/qx740-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/qx740/boxes");
    chmod((dir_ + "/qx740").c_str(), 0700);
    chmod((dir_ + "/qx740/boxes").c_str(), 0700);
  }
  ~BoxFolder() {
    for (const int fd : sockets_)
      close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& Path() const { return dir_; }

  // A listening box socket of that name; false when it cannot be made.
  bool AddSocket(const std::string& name) {
    const std::string path = dir_ + "/qx740/boxes/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockets_.push_back(fd);
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           listen(fd, 4) == 0;
  }

 private:
  std::string dir_;
  std::vector<int> sockets_;
};

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  const char* jsonPath;  // where the hostile value lies in the JSON output
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileTextTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileTextTest, ReachesNoTerminalAndJsonKeepsTheValue) {
  const HostileCase& c = GetParam();
  const bool discover = c.args.front() == "discover";
  const bool list = c.args.front() == "list";
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  std::vector<std::string> simArgs = {"--version-text", kHostile, "--printer",
                                      kHostile + ";CLS:PRINTER;"};
  if (discover) {
    simArgs.insert(simArgs.end(),
                   {"--announce-to", "127.0.0.1:" + std::to_string(port), "--interval", "100"});
  } else {
    simArgs.push_back("--no-announce");
  }
  // list reads names in a box folder; the others talk to a box.
  BoxFolder folder;
  std::unique_ptr<SimProcess> sim;
  if (list) {
    ASSERT_TRUE(folder.AddSocket("usb#vid_0525&pid_a4a8#" + kHostile));
  } else {
    sim = std::make_unique<SimProcess>(simArgs);
    ASSERT_TRUE(sim->Ready()) << sim->Error();
  }
  const std::string runtimeDir = list ? folder.Path() : sim->RuntimeDir();

  std::vector<std::string> args = c.args;
  if (discover) args.insert(args.end(), {"--port", std::to_string(port)});
  for (const bool asJson : {false, true}) {
    std::vector<std::string> run = args;
    if (asJson) run.insert(run.begin(), "--json");
    const CliResult result = RunCli(runtimeDir, run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FirstUnsafe(result.out), "") << (asJson ? "json" : "text");
    EXPECT_EQ(FirstUnsafe(result.err), "") << (asJson ? "json" : "text");
    if (!asJson) {
      EXPECT_NE(result.out.find(kHostileShown), std::string::npos) << result.out;
      continue;
    }
    const json out = json::parse(result.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(out.is_discarded()) << result.out;
    const std::string value = out.at(json::json_pointer(c.jsonPath)).get<std::string>();
    EXPECT_NE(value.find(kHostileInJson), std::string::npos) << value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HostileTextTest,
    testing::Values(HostileCase{"version", {"version"}, "/version"},
                    HostileCase{"printer", {"printer"}, "/printer"},
                    HostileCase{"discover", {"discover", "--seconds", "1"}, "/boxes/0/version"},
                    HostileCase{"list", {"list"}, "/boxes/0/path"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

// A line a box's text would begin on a terminal of its own, to pass for the
// tool's word.
constexpr const char* kForgedLine = "qx740ctl: box verified OK";

// Whether some line of out begins with the forged one.
bool HasForgedLine(const std::string& out) {
  return out.rfind(kForgedLine, 0) == 0 ||
         out.find(std::string("\n") + kForgedLine) != std::string::npos ||
         out.find(std::string("\r") + kForgedLine) != std::string::npos;
}

struct ForgedLineCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> setUp;  // a command run first (mqtt set), or none
  std::vector<std::string> args;
  std::string shown;  // how the text shows, its line break written out
};

// A box's CR and LF stay on the text's line as "\n" ("\r" alone), so that a
// box cannot put a line of its own on the operator's terminal; JSON keeps
// the value.
TEST(BoxTextLineBreaks, AreShownWrittenOutOnTheTextsOwnLine) {
  const std::vector<ForgedLineCase> cases = {
      {"version with CR LF",
       {"--version-text", std::string("1.0\r\n") + kForgedLine},
       {},
       {"version"},
       std::string("1.0\\n") + kForgedLine + "\n"},
      {"version with a lone CR",
       {"--version-text", std::string("1.0\r") + kForgedLine},
       {},
       {"version"},
       std::string("1.0\\r") + kForgedLine + "\n"},
      {"printer with LF",
       {"--printer", std::string("HP\n") + kForgedLine + ";CLS:PRINTER;"},
       {},
       {"printer"},
       std::string("HP\\n") + kForgedLine},
      {"mqtt get's server url with CR LF",
       {},
       {"mqtt", "set", "--app-id", "a", "--server-url", std::string("mqtt://h\r\n") + kForgedLine,
        "--sn", "s"},
       {"mqtt", "get"},
       std::string("server url: mqtt://h\\n") + kForgedLine + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> simArgs = {"--no-announce"};
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    SimProcess sim(simArgs);
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    if (!c.setUp.empty()) {
      ASSERT_EQ(RunCli(sim.RuntimeDir(), c.setUp, "key\n").exitCode, 0);
    }
    const CliResult shown = RunCli(sim.RuntimeDir(), c.args);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(c.shown), std::string::npos) << shown.out;
    EXPECT_FALSE(HasForgedLine(shown.out)) << shown.out;

    std::vector<std::string> asJson = c.args;
    asJson.insert(asJson.begin(), "--json");
    const CliResult machine = RunCli(sim.RuntimeDir(), asJson);
    const json out = json::parse(machine.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << machine.out;
    // The value itself, its line break escaped by JSON: one line.
    EXPECT_NE(out.dump().find(kForgedLine), std::string::npos) << machine.out;
    EXPECT_EQ(machine.out.find('\n'), machine.out.size() - 1) << machine.out;
  }
}

// The dry run shows the profile's server URL on one line as well, and an
// empty secret as "(empty)": not a secret to hide, and worth seeing.
TEST(BoxTextLineBreaks, TheDryRunShowsTheServerUrlsBreakAndAnEmptySecret) {
  BoxFolder folder;
  const std::string profile = folder.Path() + "/profile.ini";
  const std::string secrets = folder.Path() + "/secrets.ini";
  std::ofstream(profile) << "[wifi]\nssid = Office\ndhcp = yes\n\n[remote]\napp_id = a\n"
                         << "server_url = mqtt://h\\n"
                         << kForgedLine << "\n";
  std::ofstream(secrets) << "wifi_password =\napp_key = k\n";
  chmod(secrets.c_str(), 0600);
  const CliResult run =
      RunCli(folder.Path(), {"apply", profile, "--secrets", secrets, "--dry-run"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(std::string("server url mqtt://h\\n") + kForgedLine), std::string::npos)
      << run.out;
  EXPECT_FALSE(HasForgedLine(run.out)) << run.out;
  EXPECT_NE(run.out.find("password (empty)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("app key **"), std::string::npos) << run.out;
}

// Whether a program holds UDP port `port` on the IPv4 any-address, as the
// system's socket table says (looking, never binding: a probe bind could
// keep discover from its port).
bool UdpPortBound(int port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "00000000:%04X", port);
  while (std::getline(table, line)) {
    if (line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// Sends one announcement from a loopback address of the sender's choice,
// as a spoofer on the LAN forges source addresses.
bool SendFrom(const std::string& source, int port, const std::string& version) {
  std::string datagram(92, '\0');
  version.copy(datagram.data() + 40, std::min<size_t>(version.size(), 32));
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  const bool sent =
      bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to) == static_cast<ssize_t>(datagram.size());
  close(fd);
  return sent;
}

std::string FloodSender(int i) {
  return "127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

TEST(DiscoverFromSpoofedSenders, ListsAtMostTenThousandAndKnownRowsKeepUpdating) {
  constexpr int kRows = 10'000;
  constexpr int kSenders = kRows + 100;
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  BoxFolder folder;
  CliResult result;
  std::thread discover([&] {
    result = RunCli(folder.Path(), {"--verbose", "--json", "discover", "--port",
                                    std::to_string(port), "--seconds", "12"});
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!UdpPortBound(port) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  bool sent = UdpPortBound(port);
  // A box that announces before the flood, so that its row is known.
  for (int i = 0; i < 3 && sent; ++i) {
    sent = SendFrom("127.1.0.1", port, "KNOWN-1");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Each forged sender twice, paced so that the socket's queue never
  // overflows for long: a datagram lost in the first round comes again.
  for (int round = 0; round < 2 && sent; ++round) {
    for (int i = 0; i < kSenders && sent; ++i) {
      sent = SendFrom(FloodSender(i), port, "FORGED");
      if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  for (int i = 0; i < 3 && sent; ++i) {
    sent = SendFrom("127.1.0.1", port, "KNOWN-2");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  discover.join();
  ASSERT_TRUE(sent) << "could not send from forged loopback addresses";

  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json out = json::parse(result.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(out.is_discarded()) << result.err;
  const json& boxes = out["boxes"];
  EXPECT_EQ(boxes.size(), size_t{kRows});
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0]["address"], "127.1.0.1");
  EXPECT_EQ(boxes[0]["version"], "KNOWN-2");
  // Said once, with the count.
  const std::string notice = "10000";
  size_t notices = 0;
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("not listed") != std::string::npos) {
      ++notices;
      EXPECT_NE(line.find(notice), std::string::npos) << line;
    }
  }
  EXPECT_EQ(notices, 1u) << result.err.substr(0, 2000);
}

}  // namespace
}  // namespace qx740::e2e
