// Announcements of qx740-sim: one UDPpacket per box from its own loopback
// address, garbage datagrams on request, silence while a box is away.
// Each test listens on a free port of its own, never on 8899.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/announcement.h"
#include "e2e/sim_link.h"
#include "e2e/sim_process.h"
#include "protocol/command.h"

namespace qx740::e2e {
namespace {

// The sender is kept as a dotted address without its port, because the tests tell the boxes apart
// by address.
struct Datagram {
  std::string from;
  std::vector<uint8_t> bytes;
};

// A loopback socket that the simulator is told to announce to. It has to exist before the
// simulator starts, since Target() names the port it was given.
class UdpReceiver {
 public:
  UdpReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then tells which one it was.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~UdpReceiver() { close(fd_); }

  std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }

  // The next datagram, waiting up to waitMs; nothing when none came.
  std::optional<Datagram> Next(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return std::nullopt;
    // Larger than any UDP payload over IPv4, so no datagram is cut and its size is the length that
    // was sent.
    std::vector<uint8_t> buf(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A length of 0 is a datagram like any other and is returned with empty bytes; the test of
    // wrong lengths counts on it.
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return Datagram{text, std::move(buf)};
  }

  // Receives until done(datagram) says so (true) or the wait limit passes.
  bool ReceiveUntil(const std::function<bool(const Datagram&)>& done) {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
      // Each datagram is taken off the socket and shown to done once, so done may count or collect
      // as it goes.
      if (auto d = Next(100); d && done(*d)) return true;
    }
    return false;
  }

  void Drain() {
    // With no wait, this stops as soon as the queue is empty; an empty datagram does not end it.
    while (Next(0)) {
    }
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

struct Expected {
  bool bluetooth, wifi;
  std::string name, version, mac;
};

TEST(AnnouncementsE2e, EachBoxAnnouncesItselfFromItsOwnAddress) {
  // Longer than the version field: 40 characters go in and the first 32 are expected back.
  const std::string longVersion(40, 'v');
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, Expected> bySender;
  };
  // The MAC addresses count up from the base, so fe gives FE to the first box and FF to the
  // second; the decoded text is in capitals whatever the case of the argument.
  const Case cases[] = {
      {{"--boxes", "2", "--bluetooth", "--version-text", "QX740 ANN 1.0", "--mac-base",
        "02:00:00:00:00:fe"},
       {{"127.0.0.2", {true, true, "QX740-SIM0001", "QX740 ANN 1.0", "02:00:00:00:00:FE"}},
        {"127.0.0.3", {true, true, "QX740-SIM0002", "QX740 ANN 1.0", "02:00:00:00:00:FF"}}}},
      {{"--no-wifi", "--version-text", longVersion},
       {{"127.0.0.2",
         {false, false, "QX740-SIM0001", longVersion.substr(0, 32), "02:51:40:00:00:01"}}}},
  };
  for (const auto& c : cases) {
    UdpReceiver receiver;
    std::vector<std::string> args = {"--announce-to", receiver.Target(), "--interval", "50"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimProcess sim(args);
    ASSERT_TRUE(sim.Ready()) << sim.Error();

    std::map<std::string, Announcement> seen;
    ASSERT_TRUE(receiver.ReceiveUntil([&](const Datagram& d) {
      const auto a = DecodeAnnouncement(d.bytes.data(), d.bytes.size());
      // A box that repeats itself overwrites its own entry, so the size counts distinct senders,
      // and the wait ends once as many as expected were heard.
      if (a) seen[d.from] = *a;
      return seen.size() >= c.bySender.size();
    }));
    ASSERT_EQ(seen.size(), c.bySender.size());
    for (const auto& [sender, expected] : c.bySender) {
      SCOPED_TRACE(sender);
      // Checked first, because the seen[sender] below would create an empty entry for a sender
      // that was never heard.
      ASSERT_TRUE(seen.count(sender));
      const Announcement& a = seen[sender];
      EXPECT_EQ(a.bluetooth, expected.bluetooth);
      EXPECT_EQ(a.wifi, expected.wifi);
      EXPECT_EQ(a.deviceName, expected.name);
      EXPECT_EQ(a.version, expected.version);
      EXPECT_EQ(a.mac, expected.mac);
    }
  }
}

TEST(AnnouncementsE2e, SendsAsManyWrongLengthDatagramsAsAsked) {
  UdpReceiver receiver;
  SimProcess sim(
      {"--announce-to", receiver.Target(), "--interval", "20", "--datagram-garbage", "5"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  // A multiset, so that two datagrams of the same length count as two.
  std::multiset<size_t> wrongLengths;
  int announcementsAfter = 0;
  // All five arrive, then several more rounds pass without another.
  ASSERT_TRUE(receiver.ReceiveUntil([&](const Datagram& d) {
    if (d.bytes.size() != sizeof(UDPpacket)) {
      wrongLengths.insert(d.bytes.size());
    } else if (wrongLengths.size() >= 5) {
      // Only announcements after the fifth wrong length count. Ten of them give a sixth wrong one
      // time to arrive, which would make the size 6 and fail the test.
      ++announcementsAfter;
    }
    return announcementsAfter >= 10;
  }));
  EXPECT_EQ(wrongLengths.size(), 5u);
  // Four of the five lengths are named; of the fifth, only that it differs from an announcement's
  // is known.
  for (const size_t length : {size_t{0}, size_t{91}, size_t{93}, size_t{9000}}) {
    EXPECT_EQ(wrongLengths.count(length), 1u) << length;
  }
}

TEST(AnnouncementsE2e, BoxThatIsAwayFallsSilent) {
  UdpReceiver receiver;
  // An hour away is far longer than the test runs, so box 1 cannot come back and announce itself
  // again.
  SimProcess sim({"--announce-to", receiver.Target(), "--interval", "20", "--boxes", "2",
                  "--restart-seconds", "3600"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  // Box 1 must have been heard once, or its silence later would prove nothing.
  ASSERT_TRUE(receiver.ReceiveUntil([](const Datagram& d) { return d.from == "127.0.0.2"; }));

  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());
  ASSERT_EQ(cmd_restart(0), 0);
  // The restart is answered before the box is gone; the vanished socket shows that it has left.
  ASSERT_TRUE(SimProcess::WaitFor([&] { return !sim.SocketPresent(1); }));
  receiver.Drain();  // sent before the box left

  int fromFirst = 0, fromSecond = 0;
  ASSERT_TRUE(receiver.ReceiveUntil([&](const Datagram& d) {
    if (d.from == "127.0.0.2") ++fromFirst;
    if (d.from == "127.0.0.3") ++fromSecond;
    // Ten datagrams from box 2 show that the simulator goes on announcing, and they measure the
    // time in which box 1 must stay silent.
    return fromSecond >= 10;
  }));
  EXPECT_EQ(fromFirst, 0);
}

}  // namespace
}  // namespace qx740::e2e
