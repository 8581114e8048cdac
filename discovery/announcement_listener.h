#pragma once
// Receives the boxes' announcement datagrams: one UDP socket on the IPv4
// any-address and, when the system has IPv6, one on the IPv6 any-address
// (IPv6 only, so both share the port). Neither shares its port with other
// programs. Runs on the thread that owns it; every datagram is handed on as
// it arrived, whatever its length.
//
// Plain system sockets watched by the event loop: the whole of Qt Network
// (and the libraries it brings, Kerberos and the proxy lookup among them)
// would be loaded at every start of the window and of qx740ctl for two
// sockets that only ever receive.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <vector>

#include "discovery/udp_packet.h"

class QSocketNotifier;
struct sockaddr;

namespace qx740 {

class AnnouncementListener : public QObject {
  Q_OBJECT

 public:
  explicit AnnouncementListener(QObject* parent = nullptr);
  ~AnnouncementListener() override;

  // The port to bind; 0 picks a free one (for tests). Takes effect at Start.
  void SetPort(quint16 port) { port_ = port; }
  // The bound port while listening, else the port set.
  quint16 Port() const { return port_; }

  // Binds the sockets. On failure nothing stays bound, and error (when given)
  // receives the reason.
  bool Start(QString* error);
  void Stop();
  bool IsListening() const { return !sockets_.empty(); }

  // The text by which a sender is known: dotted decimal for IPv4 (also when
  // it reached an IPv6 socket as an IPv4-mapped address), the usual text
  // form for IPv6, a link-local address keeping its "%scope" (the
  // interface's name, or its number when it has none). address is a
  // sockaddr_in or sockaddr_in6; anything else reads as "".
  static QString SenderText(const sockaddr* address);

 signals:
  void datagramReceived(const QByteArray& data, const QString& senderAddressText);

 private:
  struct Socket {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
  };

  void Watch(int fd);
  void Drain(int fd);

  quint16 port_ = kAnnouncePort;
  std::vector<Socket> sockets_;
  // Counts the Stops: a receiver of the signal that stops (or restarts) the
  // listener ends the turn of the socket it was called from.
  quint64 stops_ = 0;
  QByteArray buffer_;  // one datagram of any size, reused
};

}  // namespace qx740
