#include "sim/announcer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "discovery/announcement.h"
#include "discovery/udp_packet.h"

namespace qx740::sim {
namespace {

constexpr size_t kVersionField = sizeof(UDPpacket{}.version);
// Longer than any receiver's 8192-byte datagram buffer.
constexpr size_t kHugeDatagram = 9000;

}  // namespace

bool ParseIpv4Endpoint(const std::string& text, sockaddr_in& out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon);
  const std::string portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
    return false;
  }
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

Announcer::Announcer(EventLoop& loop, sockaddr_in target, std::chrono::milliseconds interval,
                     int garbageDatagrams, uint32_t seed)
    : loop_(loop),
      target_(target),
      interval_(interval),
      garbageLeft_(garbageDatagrams),
      random_(seed) {}

Announcer::~Announcer() {
  for (const auto& sender : senders_)
    close(sender.fd);
}

bool Announcer::AddBox(AnnouncedBox box, in_addr source, std::string* warning, std::string* why) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("UDP socket: ") + std::strerror(errno);
    return false;
  }
  // The port stays 0, so the system picks a free source port for each box.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr = source;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &source, text, sizeof text);
    *warning = box.device_name + ": cannot send from " + text + " (" + std::strerror(errno) +
               "); sending from the system's choice of address";
  }
  if (box.version.size() > kVersionField) box.version.resize(kVersionField);
  senders_.push_back({std::move(box), fd});
  return true;
}

void Announcer::Start() {
  Round();
}

void Announcer::Round() {
  for (const auto& sender : senders_) {
    // A box without a present callback counts as present.
    if (sender.box.present && !sender.box.present()) continue;
    const auto datagram =
        qx740::EncodeAnnouncement(sender.box.bluetooth, sender.box.wifi, sender.box.device_name,
                                  sender.box.version, sender.box.mac);
    if (!datagram) continue;  // texts were checked when the options were read
    // Nobody listening is not an error: announcements are fire and forget.
    sendto(sender.fd, datagram->data(), datagram->size(), 0,
           reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
  }
  // The emptiness check also guards the modulo against zero. The count of garbage sent picks the
  // socket in turn: with three boxes, the fourth datagram (count 3) leaves from the first box
  // again.
  if (garbageLeft_ > 0 && !senders_.empty()) {
    SendGarbage(senders_[static_cast<size_t>(garbageSent_) % senders_.size()].fd);
  }
  // Scheduled whatever was sent, so a box that comes back is announced again in a later round.
  loop_.After(interval_, [this] { Round(); });
}

void Announcer::SendGarbage(int fd) {
  // Lengths cycle through empty, one short, one long, a random wrong length
  // and one too large for any receive buffer; the bytes are random.
  size_t length = 0;
  switch (garbageSent_ % 5) {
    case 0:
      length = 0;
      break;
    case 1:
      length = sizeof(UDPpacket) - 1;
      break;
    case 2:
      length = sizeof(UDPpacket) + 1;
      break;
    case 3:
      // Draws again when the random length happens to be the valid one, so the datagram is sure to
      // have a wrong size.
      do {
        length = std::uniform_int_distribution<size_t>(1, 600)(random_);
      } while (length == sizeof(UDPpacket));
      break;
    default:
      length = kHugeDatagram;
      break;
  }
  std::vector<uint8_t> bytes(length);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(random_());
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target_),
         sizeof target_);
  // The budget shrinks even if sendto failed, so the garbage ends after a fixed number of rounds.
  --garbageLeft_;
  ++garbageSent_;
}

}  // namespace qx740::sim
