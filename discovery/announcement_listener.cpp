#include "discovery/announcement_listener.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace qx740 {
namespace {

// Large enough for any UDP datagram, so that a datagram is never cut and its
// true length is what the device list reports.
constexpr qint64 kMaxDatagram = 65535;

const char kAddressInUse[] = "Could not bind socket. Address and port are already in use.";

// Datagrams taken from a socket in one turn. With more waiting, the socket
// is served again on the event loop's next round, after the window's other
// events: a sender that never pauses cannot keep timers, input and posted
// events from their turn.
constexpr int kDatagramsPerTurn = 64;

}  // namespace

AnnouncementListener::AnnouncementListener(QObject* parent) : QObject(parent) {}

AnnouncementListener::~AnnouncementListener() {
  Stop();
}

QUdpSocket* AnnouncementListener::Bind(const QHostAddress& address, quint16 port) {
  auto* socket = new QUdpSocket(this);
  // A listening socket never goes through a proxy; saying so spares the
  // system proxy lookup (a thread of its own) that binding would start.
  socket->setProxy(QNetworkProxy::NoProxy);
  // Not ReuseAddressHint: on Linux that would let a second program bind the
  // same port and split the datagrams with us.
  if (!socket->bind(address, port, QAbstractSocket::DontShareAddress)) return socket;
  connect(socket, &QUdpSocket::readyRead, this, [this, socket] { Drain(socket); });
  sockets_.push_back(socket);
  return socket;
}

bool AnnouncementListener::Start(QString* error) {
  Stop();
  auto fail = [&](QUdpSocket* socket) {
    const bool inUse = socket->error() == QAbstractSocket::AddressInUseError;
    if (error != nullptr) {
      *error = inUse ? QString::fromLatin1(kAddressInUse)
                     : QStringLiteral("Could not bind socket. ") + socket->errorString();
    }
    delete socket;
    Stop();
    return false;
  };

  QUdpSocket* v4 = Bind(QHostAddress::AnyIPv4, port_);
  if (v4->state() != QAbstractSocket::BoundState) return fail(v4);
  const quint16 port = v4->localPort();  // the port picked when port_ was 0

  // Qt binds the IPv6 any-address as IPv6 only, so it can share the port
  // with the IPv4 socket. A system without IPv6 refuses the socket itself;
  // then the IPv4 socket listens alone. A port taken on IPv6 is a failure.
  QUdpSocket* v6 = Bind(QHostAddress::AnyIPv6, port);
  if (v6->state() != QAbstractSocket::BoundState) {
    if (v6->error() == QAbstractSocket::AddressInUseError ||
        v6->error() == QAbstractSocket::SocketAccessError) {
      return fail(v6);
    }
    delete v6;
  }
  port_ = port;
  return true;
}

void AnnouncementListener::Stop() {
  for (QUdpSocket* socket : sockets_) {
    socket->disconnect(this);
    socket->deleteLater();
    socket->close();
  }
  sockets_.clear();
}

QString AnnouncementListener::SenderText(const QHostAddress& address) {
  bool isIPv4 = false;
  const quint32 v4 = address.toIPv4Address(&isIPv4);
  if (isIPv4) return QHostAddress(v4).toString();
  return address.toString();
}

void AnnouncementListener::Drain(QUdpSocket* socket) {
  // Stop() may run from a receiver of the signal; then the socket is closed.
  // Each read enables the socket's notifier again, so what is left behind
  // brings the next turn.
  for (int taken = 0; taken < kDatagramsPerTurn && socket->state() == QAbstractSocket::BoundState &&
                      socket->hasPendingDatagrams();
       ++taken) {
    const QNetworkDatagram datagram = socket->receiveDatagram(kMaxDatagram);
    // A failed read leaves no sender; an empty datagram still has one.
    if (datagram.senderAddress().isNull()) break;
    emit datagramReceived(datagram.data(), SenderText(datagram.senderAddress()));
  }
}

}  // namespace qx740
