// The announcement listener on real UDP sockets over loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <vector>

#include "discovery/announcement_listener.h"
#include "tests/common/ipv6.h"

namespace {

// One emission of datagramReceived, kept so that a test can check content, sender and order after
// the event loop has run.
struct Received {
  QByteArray data;
  QString sender;
};

// Each test gets a listener already started on a port of its own, a socket to send from and the
// list of what arrived. Sending only queues data in the system: received_ grows while WaitFor or
// the test runs the event loop, on the same thread, so it needs no lock.
class ListenerTest : public ::testing::Test {
 protected:
  // Sockets need a QCoreApplication to deliver their events, and a process may have only one.
  // Everything is static because Qt keeps references to argc and argv, which must live as long as
  // the application does.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "discovery_listener_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  void SetUp() override {
    // Port 0 lets the system choose, so tests do not collide with each other or with a running
    // program; Send asks the listener for the port it really got.
    listener_.SetPort(0);  // any free port
    QString error;
    ASSERT_TRUE(listener_.Start(&error)) << error.toStdString();
    // Connected before a test adds a receiver of its own. Directly connected receivers run in the
    // order of connection, so a datagram is recorded here first.
    QObject::connect(&listener_, &qx740::AnnouncementListener::datagramReceived,
                     [this](const QByteArray& data, const QString& sender) {
                       received_.push_back({data, sender});
                     });
  }

  // Runs the event loop until `count` datagrams have arrived; the deadline
  // only keeps a lost datagram from hanging the test.
  bool WaitFor(size_t count) {
    QDeadlineTimer deadline(10000);
    while (received_.size() < count && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Judged by the count and not by the deadline, so a datagram handled in the last pass still
    // counts. More than `count` may have arrived; tests that need an exact number compare the size
    // themselves.
    return received_.size() >= count;
  }

  // Returns the bytes written, or -1 on failure; 0 is the right answer for an empty datagram, so
  // callers compare with the size they sent.
  qint64 Send(const QByteArray& data, const QHostAddress& to) {
    return sender_.writeDatagram(data, to, listener_.Port());
  }

  qx740::AnnouncementListener listener_;
  QUdpSocket sender_;
  std::vector<Received> received_;
};

TEST_F(ListenerTest, DatagramsArriveWholeWithTheSenderAddress) {
  // Covers the edges: an empty datagram, which must still be reported, one of 9000 bytes, which
  // must not be cut, and one starting with a zero byte. That one needs its length of 3 spelled
  // out, or the text would end at the zero.
  std::vector<QByteArray> sent = {QByteArray(92, 'a'), QByteArray(), QByteArray(9000, 'z'),
                                  QByteArray("\0\x01\x02", 3)};
  for (const QByteArray& data : sent)
    ASSERT_EQ(Send(data, QHostAddress::LocalHost), data.size());

  ASSERT_TRUE(WaitFor(sent.size()));
  ASSERT_EQ(received_.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received_[i].data, sent[i]) << "datagram " << i;
    EXPECT_EQ(received_[i].sender.toStdString(), "127.0.0.1");
  }
}

TEST_F(ListenerTest, ABurstArrivesCompleteAndInOrder) {
  const int kBurst = 50;
  for (int i = 0; i < kBurst; ++i) {
    QByteArray data(92, '\0');
    // The first byte carries the datagram's number, 0 to 49, so both a loss and a change of order
    // would show in the comparison below.
    data[0] = static_cast<char>(i);
    ASSERT_EQ(Send(data, QHostAddress::LocalHost), 92);
  }
  ASSERT_TRUE(WaitFor(kBurst));
  for (int i = 0; i < kBurst; ++i)
    EXPECT_EQ(received_[i].data.at(0), static_cast<char>(i)) << i;
}

TEST_F(ListenerTest, SecondBinderOfThePortIsRefused) {
  qx740::AnnouncementListener second;
  // Takes the number the first listener was given; with port 0 the second would simply get another
  // free port and there would be no conflict.
  second.SetPort(listener_.Port());
  QString error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_EQ(error.toStdString(), "Could not bind socket. Address and port are already in use.");
  EXPECT_FALSE(second.IsListening());

  // A program that asks to share the address does not get in either.
  QUdpSocket sharing;
  EXPECT_FALSE(sharing.bind(QHostAddress::AnyIPv4, listener_.Port(),
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));

  // And the first listener still gets every datagram.
  ASSERT_EQ(Send(QByteArray(92, 'k'), QHostAddress::LocalHost), 92);
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(received_[0].data, QByteArray(92, 'k'));
}

// A receiver that stops the listener ends the socket's turn: nothing
// waiting behind the datagram it was handed arrives after it, and the
// listener can start again.
TEST_F(ListenerTest, AReceiverThatStopsEndsTheTurn) {
  // Runs after the fixture's own receiver, so the first datagram is recorded and then the listener
  // stops from inside its own signal, with up to four more still waiting.
  QObject::connect(&listener_, &qx740::AnnouncementListener::datagramReceived,
                   [this] { listener_.Stop(); });
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(Send(QByteArray(92, 's'), QHostAddress::LocalHost), 92);
  ASSERT_TRUE(WaitFor(1));
  // Absence cannot be waited for by a count, so the loop keeps running for 300 ms to give the
  // other datagrams time to show up if they were going to.
  QDeadlineTimer settle(300);
  while (!settle.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(received_.size(), 1u);
  EXPECT_FALSE(listener_.IsListening());

  listener_.SetPort(0);
  QString error;
  ASSERT_TRUE(listener_.Start(&error)) << error.toStdString();
  EXPECT_TRUE(listener_.IsListening());
}

// Two separate reasons to skip: the system may lack IPv6 altogether, or have it without a usable
// loopback address, which shows only when the send does not take all 92 bytes.
TEST_F(ListenerTest, IPv6SenderIsKnownByItsIPv6Text) {
  if (!qx740::test::SystemHasIPv6()) GTEST_SKIP() << "no IPv6 on this system";
  if (Send(QByteArray(92, '6'), QHostAddress::LocalHostIPv6) != 92) {
    GTEST_SKIP() << "no IPv6 loopback on this system";
  }
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(received_[0].sender.toStdString(), "::1");
}

// A sender's address as the system hands it over.
sockaddr_storage SenderAddress(const char* text, uint32_t scope = 0) {
  sockaddr_storage address{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return address;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  EXPECT_EQ(inet_pton(AF_INET6, text, &v6->sin6_addr), 1) << text;
  v6->sin6_family = AF_INET6;
  v6->sin6_scope_id = scope;
  return address;
}

TEST(ListenerSenderText, IPv4MappedAddressesReadAsIPv4) {
  char loopbackName[IF_NAMESIZE] = {};
  // Gives 0 when there is no interface called lo; the case that expects a scope written as a name
  // is then left out.
  const unsigned loopback = if_nametoindex("lo");
  if (loopback != 0) if_indextoname(loopback, loopbackName);
  struct Case {
    sockaddr_storage address;
    std::string text;
  };
  std::vector<Case> cases = {
      {SenderAddress("192.168.1.20"), "192.168.1.20"},
      {SenderAddress("::ffff:192.168.1.20"), "192.168.1.20"},
      {SenderAddress("2001:db8::5"), "2001:db8::5"},
      {SenderAddress("::1"), "::1"},
      // A scope that names no interface keeps its number.
      {SenderAddress("fe80::1", 4000000), "fe80::1%4000000"},
  };
  if (loopback != 0) {
    // With a scope that belongs to an interface the text ends in its name, fe80::1%lo, where the
    // unknown scope 4000000 above stays a number.
    cases.push_back({SenderAddress("fe80::1", loopback), std::string("fe80::1%") + loopbackName});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(qx740::AnnouncementListener::SenderText(reinterpret_cast<const sockaddr*>(&c.address))
                  .toStdString(),
              c.text);
  }
  // A family that is neither IPv4 nor IPv6 has no address text, so the result is empty.
  sockaddr_storage unknown{};
  unknown.ss_family = AF_UNIX;
  EXPECT_EQ(qx740::AnnouncementListener::SenderText(reinterpret_cast<const sockaddr*>(&unknown))
                .toStdString(),
            "");
}

}  // namespace
