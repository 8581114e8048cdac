// The window as the program's USB link: while it waits for the box it keeps
// painting, handles no timer tick, and shows the wait cursor once the box
// has not answered for 300 ms; the link's housekeeping (stale bytes drained)
// goes to the log pane.

#include <QCursor>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "tests/common/recording_presenter.h"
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
  QList<int> cursorAtRead;   // the override cursor's shape at each quick read, -1 for none
  int slowReadMs = 0;        // how long the wired settings' reply takes

  // What the GUI thread did while a slow read waited, looked at from there.
  struct DuringWait {
    int cursor = -2;  // the override cursor's shape, -1 for none
    int paints = -1;  // paint events handled since the read began
    int ticks = -1;   // timer ticks handled since the read began
  } duringWait;
  std::atomic<int>* paints = nullptr;
  QWidget* toRepaint = nullptr;  // asked to repaint halfway through a slow read
  std::atomic<int>* ticks = nullptr;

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
      const bool slow = box_.slowReadMs > 0 && !box_.queued.empty() && box_.queued.size() == 1 &&
                        box_.queued.front().size() == 16;
      if (slow) {
        LookFromTheGuiThread();
      } else {
        // The GUI thread sits in its wait: nothing touches the cursor now.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        box_.cursorAtRead << (cursor != nullptr ? int{cursor->shape()} : -1);
      }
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
    // Waits as a slow box does; halfway the window is asked to repaint (as
    // when it is uncovered); at the end the GUI thread is asked, by a call
    // posted to it, what it has done meanwhile.
    void LookFromTheGuiThread() {
      const int ticksBefore = box_.ticks->load();
      std::this_thread::sleep_for(std::chrono::milliseconds(box_.slowReadMs / 2));
      std::atomic<int> paintsBefore{-1};
      QMetaObject::invokeMethod(
          box_.toRepaint,
          [&] {
            paintsBefore = box_.paints->load();
            box_.toRepaint->update();
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(box_.slowReadMs / 2));
      std::atomic<bool> looked{false};
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            box_.duringWait = {cursor != nullptr ? int{cursor->shape()} : -1,
                               box_.paints->load() - paintsBefore,
                               box_.ticks->load() - ticksBefore};
            looked = true;
          },
          Qt::QueuedConnection);
      for (int i = 0; i < 500 && !looked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    CursorWatchingBox& box_;
  };
};

}  // namespace

class WindowLinkTest : public QObject {
  Q_OBJECT

 private slots:
  void waitCursorOnlyForASlowBox();
  void staleBytesAreDrainedAndCounted();
};

// Counts the paint events of one window's widgets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(std::atomic<int>& count) : count_(count) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count_;
    return false;
  }

 private:
  std::atomic<int>& count_;
};

// A reply within 300 ms shows no wait cursor (an upload's chunks would make
// it flicker). A box that keeps the window waiting longer gets the wait
// cursor, while the window goes on painting and handles no timer tick; the
// cursor goes when the reply is in.
void WindowLinkTest::waitCursorOnlyForASlowBox() {
  AppDir dir;
  CursorWatchingBox box;
  std::atomic<int> paints{0};
  std::atomic<int> ticks{0};
  box.paints = &paints;
  box.ticks = &ticks;
  box.slowReadMs = 800;
  qx740::ScopedBackendTable table({&box});
  Tmain window;
  box.toRepaint = &window;
  PaintCounter counter(paints);
  for (QWidget* widget : window.findChildren<QWidget*>())
    widget->installEventFilter(&counter);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  qx740::SetCommandLink(&window);
  window.FindPrinter();
  QVERIFY(window.USB.isFindPrint);
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.btn6, Qt::LeftButton);
  QCOMPARE(presenter.Texts(), QStringList{"QX740 V2.5"});
  QVERIFY2(!box.cursorAtRead.contains(int{Qt::WaitCursor}), "a quick reply showed the wait cursor");

  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  window.chk_dhcp->setChecked(true);
  QTest::mouseClick(window.btn1, Qt::LeftButton);  // the button repaints, pressed and released
  ticker.stop();
  qx740::SetCommandLink(nullptr);

  QCOMPARE(presenter.messages.size(), 2);
  QCOMPARE(box.duringWait.cursor, int{Qt::WaitCursor});
  QVERIFY2(box.duringWait.paints > 0, "the window did not paint while it waited");
  QCOMPARE(box.duringWait.ticks, 0);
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
