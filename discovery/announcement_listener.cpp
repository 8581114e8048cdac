#include "discovery/announcement_listener.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace qx740 {
namespace {

// Large enough for any UDP datagram, so that a datagram is never cut and its
// true length is what the device list reports.
constexpr int kMaxDatagram = 65535;

const char kAddressInUse[] = "Could not bind socket. Address and port are already in use.";

// Datagrams taken from a socket in one turn. With more waiting, the socket
// is served again on the event loop's next round, after the window's other
// events: a sender that never pauses cannot keep timers, input and posted
// events from their turn.
constexpr int kDatagramsPerTurn = 64;

QString BindFailure(int error) {
  switch (error) {
    case EADDRINUSE:
      return QString::fromLatin1(kAddressInUse);
    case EACCES:
    case EPERM:
      return QStringLiteral("Could not bind socket. The address is protected");
    case EADDRNOTAVAIL:
      return QStringLiteral("Could not bind socket. The address is not available");
    default:
      return QStringLiteral("Could not bind socket. ") +
             QString::fromLocal8Bit(std::strerror(error));
  }
}

// A socket bound to the any-address of family on port, not shared with
// anyone (no SO_REUSEADDR: on Linux that would let a second program bind
// the same port and split the datagrams with us); -1 with errno set.
int BindAny(int family, quint16 port) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int bound = -1;
  if (family == AF_INET6) {
    const int only = 1;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) == 0) {
      sockaddr_in6 any{};
      any.sin6_family = AF_INET6;
      any.sin6_addr = in6addr_any;
      any.sin6_port = htons(port);
      bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    }
  } else {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  }
  if (bound != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

quint16 BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

AnnouncementListener::AnnouncementListener(QObject* parent) : QObject(parent) {}

AnnouncementListener::~AnnouncementListener() {
  Stop();
}

void AnnouncementListener::Watch(int fd) {
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this, fd] { Drain(fd); });
  sockets_.push_back({fd, notifier});
}

bool AnnouncementListener::Start(QString* error) {
  Stop();
  auto fail = [&](int reason) {
    if (error != nullptr) *error = BindFailure(reason);
    Stop();
    return false;
  };

  const int v4 = BindAny(AF_INET, port_);
  if (v4 < 0) return fail(errno);
  const quint16 port = BoundPort(v4);  // the port picked when port_ was 0
  Watch(v4);

  // The IPv6 any-address is bound IPv6 only, so it shares the port with the
  // IPv4 socket. A system without IPv6 refuses the socket itself (or its
  // address); then the IPv4 socket listens alone. A port taken on IPv6 is a
  // failure.
  const int v6 = BindAny(AF_INET6, port);
  if (v6 < 0) {
    if (errno == EADDRINUSE || errno == EACCES || errno == EPERM) return fail(errno);
  } else {
    Watch(v6);
  }
  if (buffer_.size() != kMaxDatagram) buffer_.resize(kMaxDatagram);
  port_ = port;
  return true;
}

void AnnouncementListener::Stop() {
  ++stops_;
  for (const Socket& socket : sockets_) {
    // Stop may run from a receiver of the socket's own signal: the notifier
    // goes once that has returned.
    socket.notifier->setEnabled(false);
    socket.notifier->disconnect(this);
    socket.notifier->deleteLater();
    ::close(socket.fd);
  }
  sockets_.clear();
}

QString AnnouncementListener::SenderText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
  if (address == nullptr) return QString();
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return QString();
    return QString::fromLatin1(text);
  }
  if (address->sa_family != AF_INET6) return QString();
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    in_addr v4;
    std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, sizeof v4);
    if (::inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr) return QString();
    return QString::fromLatin1(text);
  }
  if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return QString();
  QString result = QString::fromLatin1(text);
  if (v6->sin6_scope_id != 0) {
    char name[IF_NAMESIZE] = {};
    result += QLatin1Char('%');
    result += ::if_indextoname(v6->sin6_scope_id, name) != nullptr
                  ? QString::fromLocal8Bit(name)
                  : QString::number(v6->sin6_scope_id);
  }
  return result;
}

void AnnouncementListener::Drain(int fd) {
  // The notifier reports the socket again on the event loop's next round
  // while datagrams are left behind.
  const quint64 stops = stops_;
  for (int taken = 0; taken < kDatagramsPerTurn && stops == stops_; ++taken) {
    sockaddr_storage sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t got = ::recvfrom(fd, buffer_.data(), static_cast<size_t>(buffer_.size()), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &senderSize);
    // Nothing left (or a failed read, which leaves no sender); an empty
    // datagram still has one.
    if (got < 0) break;
    emit datagramReceived(QByteArray(buffer_.constData(), static_cast<qsizetype>(got)),
                          SenderText(reinterpret_cast<const sockaddr*>(&sender)));
  }
}

}  // namespace qx740
