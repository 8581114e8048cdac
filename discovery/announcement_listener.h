#pragma once
// Receives the boxes' announcement datagrams: one UDP socket on the IPv4
// any-address and, when the system has IPv6, one on the IPv6 any-address
// (IPv6 only, so both share the port). Neither shares its port with other
// programs. Runs on the thread that owns it; every datagram is handed on as
// it arrived, whatever its length.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <vector>

#include "discovery/udp_packet.h"

class QUdpSocket;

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
  // form for IPv6, a link-local address keeping its "%scope".
  static QString SenderText(const QHostAddress& address);

 signals:
  void datagramReceived(const QByteArray& data, const QString& senderAddressText);

 private:
  QUdpSocket* Bind(const QHostAddress& address, quint16 port);
  void Drain(QUdpSocket* socket);

  quint16 port_ = kAnnouncePort;
  std::vector<QUdpSocket*> sockets_;
};

}  // namespace qx740
