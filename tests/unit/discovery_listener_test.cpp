// The announcement listener on real UDP sockets over loopback.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <functional>
#include <vector>

#include "discovery/announcement_listener.h"
#include "tests/common/ipv6.h"

namespace {

struct Received {
  QByteArray data;
  QString sender;
};

class ListenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "discovery_listener_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  void SetUp() override {
    listener_.SetPort(0);  // any free port
    QString error;
    ASSERT_TRUE(listener_.Start(&error)) << error.toStdString();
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
    return received_.size() >= count;
  }

  qint64 Send(const QByteArray& data, const QHostAddress& to) {
    return sender_.writeDatagram(data, to, listener_.Port());
  }

  qx740::AnnouncementListener listener_;
  QUdpSocket sender_;
  std::vector<Received> received_;
};

TEST_F(ListenerTest, DatagramsArriveWholeWithTheSenderAddress) {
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
    data[0] = static_cast<char>(i);
    ASSERT_EQ(Send(data, QHostAddress::LocalHost), 92);
  }
  ASSERT_TRUE(WaitFor(kBurst));
  for (int i = 0; i < kBurst; ++i)
    EXPECT_EQ(received_[i].data.at(0), static_cast<char>(i)) << i;
}

TEST_F(ListenerTest, SecondBinderOfThePortIsRefused) {
  qx740::AnnouncementListener second;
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

TEST_F(ListenerTest, IPv6SenderIsKnownByItsIPv6Text) {
  if (!qx740::test::SystemHasIPv6()) GTEST_SKIP() << "no IPv6 on this system";
  if (Send(QByteArray(92, '6'), QHostAddress::LocalHostIPv6) != 92) {
    GTEST_SKIP() << "no IPv6 loopback on this system";
  }
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(received_[0].sender.toStdString(), "::1");
}

TEST(ListenerSenderText, IPv4MappedAddressesReadAsIPv4) {
  struct Case {
    QHostAddress address;
    std::string text;
  };
  const Case cases[] = {
      {QHostAddress("192.168.1.20"), "192.168.1.20"},
      {QHostAddress("::ffff:192.168.1.20"), "192.168.1.20"},
      {QHostAddress("fe80::1%1"), "fe80::1%1"},
      {QHostAddress("2001:db8::5"), "2001:db8::5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qx740::AnnouncementListener::SenderText(c.address).toStdString(), c.text);
  }
}

}  // namespace
