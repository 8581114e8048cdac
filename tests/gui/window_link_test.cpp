// The window as the program's USB link: a busy cursor while it waits for the
// box, and the link's housekeeping (stale bytes drained) in the log pane.

#include <QCursor>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "usb/backend.h"

using qx740::test::AppDir;

namespace {

using Bytes = std::vector<uint8_t>;

// One box behind a backend of its own: it answers the version request and
// the wired settings, and notes which cursor the application showed
// whenever the link read.
class CursorWatchingBox : public qx740::Backend {
 public:
  inline static const std::string kPath = "watch#vid_0525&pid_a4a8#1";

  std::deque<Bytes> queued;  // reply bytes waiting to be read
  QList<int> cursorAtRead;   // the override cursor's shape at each read, -1 for none

  const char* Name() const override { return "watch"; }
  bool Enumerate(std::vector<std::string>& paths, const qx740::LogSink&) override {
    paths.push_back(kPath);
    return true;
  }
  bool Owns(const std::string& path) const override { return path == kPath; }
  std::unique_ptr<qx740::DeviceHandle> Open(const std::string&, const qx740::LogSink&) override {
    return std::make_unique<Handle>(*this);
  }

 private:
  class Handle : public qx740::DeviceHandle {
   public:
    explicit Handle(CursorWatchingBox& box) : box_(box) {}
    bool Write(const uint8_t* data, int32_t len, int) override {
      THead head;
      std::memcpy(&head, data, sizeof head);
      if (len >= head_size && head.cmd == CMD_GET_SYSINFO) {
        const char text[] = "QX740 V2.5";
        Bytes reply(16 + sizeof text - 1);
        qx740::BuildFrame(reply.data(), CMD_GET_SYSINFO, 0, reinterpret_cast<const uint8_t*>(text),
                          sizeof text - 1);
        box_.queued.push_back(reply);
      }
      if (len >= head_size && head.cmd == CMD_SET_ETH0) {
        Bytes reply(16);
        qx740::BuildFrame(reply.data(), CMD_SET_ETH0, 0, nullptr, 0);
        box_.queued.push_back(reply);
      }
      return true;
    }
    bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int) override {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      box_.cursorAtRead << (cursor != nullptr ? int{cursor->shape()} : -1);
      got = 0;
      if (box_.queued.empty()) return false;
      const Bytes next = box_.queued.front();
      box_.queued.pop_front();
      got = static_cast<uint32_t>(std::min<size_t>(next.size(), capacity));
      std::memcpy(buf, next.data(), got);
      return true;
    }
    void Close() override {}

   private:
    CursorWatchingBox& box_;
  };
};

}  // namespace

class WindowLinkTest : public QObject {
  Q_OBJECT

 private slots:
  void busyCursorOnlyWhileTheBoxWorks();
  void staleBytesAreDrainedAndCounted();
};

// The wired settings keep the box busy before it answers: the wait cursor
// shows. The version comes at once: no cursor, as for an upload's chunks,
// where it would only flicker.
void WindowLinkTest::busyCursorOnlyWhileTheBoxWorks() {
  AppDir dir;
  CursorWatchingBox box;
  qx740::ScopedBackendTable table({&box});
  Tmain window;
  qx740::SetCommandLink(&window);
  window.FindPrinter();
  QVERIFY(window.USB.isFindPrint);
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.btn6, Qt::LeftButton);
  QCOMPARE(presenter.Texts(), QStringList{"QX740 V2.5"});
  QVERIFY2(!box.cursorAtRead.contains(int{Qt::WaitCursor}), "a quick reply showed the wait cursor");

  box.cursorAtRead.clear();
  window.chk_dhcp->setChecked(true);
  QTest::mouseClick(window.btn1, Qt::LeftButton);
  qx740::SetCommandLink(nullptr);
  QCOMPARE(presenter.messages.size(), 2);
  QVERIFY(box.cursorAtRead.contains(int{Qt::WaitCursor}));
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void WindowLinkTest::staleBytesAreDrainedAndCounted() {
  AppDir dir;
  CursorWatchingBox box;
  box.queued.push_back(Bytes(1904, 0x5a));  // the tail of a reply an earlier program cut
  qx740::ScopedBackendTable table({&box});
  Tmain window;
  qx740::SetCommandLink(&window);
  window.FindPrinter();
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.btn6, Qt::LeftButton);
  qx740::SetCommandLink(nullptr);

  QCOMPARE(presenter.Texts(), QStringList{"QX740 V2.5"});
  QVERIFY2(window.mmo1->toPlainText().contains("dropped 1904 stale bytes"),
           qPrintable(window.mmo1->toPlainText()));
}

QTEST_MAIN(WindowLinkTest)
#include "window_link_test.moc"
