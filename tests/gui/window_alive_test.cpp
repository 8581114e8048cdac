// The window during a long exchange, as the desktop sees it on X11: it
// answers the window manager's "are you alive" ping and paints a part of
// itself that was covered and uncovered, while the box has not answered.
// Needs an X server (the x11 label runs it on Xvfb with openbox); skipped
// elsewhere.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

// What a second X client saw while the box kept the window waiting.
struct Seen {
  bool pingAnswered = false;
  uint32_t pixelBefore = 0;  // a pixel of the window before it was covered
  uint32_t pixelAfter = 0;   // the same pixel once uncovered again
  std::string problem;
};

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return atom;
}

uint32_t PixelAt(xcb_connection_t* x, xcb_window_t window, int16_t px, int16_t py) {
  auto* image = xcb_get_image_reply(
      x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, px, py, 1, 1, ~0u), nullptr);
  uint32_t pixel = 0;
  if (image != nullptr && xcb_get_image_data_length(image) >= 4)
    std::memcpy(&pixel, xcb_get_image_data(image), 4);
  free(image);
  return pixel & 0xffffff;
}

// Acts as the desktop does, from its own connection: covers part of the
// window and uncovers it, pings the window and waits for its answer.
Seen ActAsTheDesktop(xcb_window_t target, int coverX, int coverY) {
  Seen seen;
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    seen.problem = "no X connection";
    xcb_disconnect(x);
    return seen;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const xcb_window_t root = screen->root;
  // The answer goes to the root window for clients that watch its structure.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);

  // Cover and uncover: an unmanaged magenta window over the pixel.
  auto* where =
      xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, target, root, 0, 0), nullptr);
  const int16_t rootX = static_cast<int16_t>((where != nullptr ? where->dst_x : 0) + coverX);
  const int16_t rootY = static_cast<int16_t>((where != nullptr ? where->dst_y : 0) + coverY);
  free(where);
  seen.pixelBefore = PixelAt(x, target, static_cast<int16_t>(coverX), static_cast<int16_t>(coverY));
  const xcb_window_t cover = xcb_generate_id(x);
  const uint32_t values[] = {0xff00ff, 1};
  xcb_create_window(x, XCB_COPY_FROM_PARENT, cover, root, static_cast<int16_t>(rootX - 20),
                    static_cast<int16_t>(rootY - 20), 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(x, cover);
  xcb_flush(x);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  xcb_destroy_window(x, cover);
  xcb_flush(x);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  seen.pixelAfter = PixelAt(x, target, static_cast<int16_t>(coverX), static_cast<int16_t>(coverY));

  // The ping: the window answers by sending it back to the root window.
  xcb_client_message_event_t ping{};
  ping.response_type = XCB_CLIENT_MESSAGE;
  ping.format = 32;
  ping.window = target;
  ping.type = Atom(x, "WM_PROTOCOLS");
  ping.data.data32[0] = Atom(x, "_NET_WM_PING");
  ping.data.data32[1] = 740740;
  ping.data.data32[2] = target;
  xcb_send_event(x, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
  xcb_flush(x);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (!seen.pingAnswered && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(x);
    if (event == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      seen.pingAnswered = message->data.data32[0] == ping.data.data32[0] &&
                          message->data.data32[1] == ping.data.data32[1];
    }
    free(event);
  }
  xcb_disconnect(x);
  return seen;
}

// One box whose version reply comes only after the desktop has acted.
class SlowBox : public qx740::Backend {
 public:
  inline static const std::string kPath = "slow#vid_0525&pid_a4a8#1";
  xcb_window_t target = 0;
  QPoint cover;
  Seen seen;

  const char* Name() const override { return "slow"; }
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
    explicit Handle(SlowBox& box) : box_(box) {}
    bool Write(const uint8_t*, int32_t, int) override {
      asked_ = true;
      return true;
    }
    bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int) override {
      got = 0;
      if (!asked_) return false;  // the link's look for stale bytes before its first request
      asked_ = false;
      box_.seen = ActAsTheDesktop(box_.target, box_.cover.x(), box_.cover.y());
      const char text[] = "QX740 V2.5";
      Bytes reply(16 + sizeof text - 1);
      qx740::BuildFrame(reply.data(), CMD_GET_SYSINFO, 0, reinterpret_cast<const uint8_t*>(text),
                        sizeof text - 1);
      got = static_cast<uint32_t>(std::min<size_t>(reply.size(), capacity));
      std::memcpy(buf, reply.data(), got);
      return true;
    }
    void Close() override {}

   private:
    SlowBox& box_;
    bool asked_ = false;
  };
};

}  // namespace

class WindowAliveTest : public QObject {
  Q_OBJECT

 private slots:
  void answersTheDesktopWhileTheBoxIsSlow();
};

void WindowAliveTest::answersTheDesktopWhileTheBoxIsSlow() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server");
  AppDir dir;
  SlowBox box;
  qx740::ScopedBackendTable table({&box});
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(200);
  box.target = static_cast<xcb_window_t>(window.winId());
  // A point of the page, away from any control that could change.
  box.cover = window.pgc1->mapTo(&window, QPoint(window.pgc1->width() / 2, 60));
  qx740::SetCommandLink(&window);
  window.FindPrinter();
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.btn6, Qt::LeftButton);
  qx740::SetCommandLink(nullptr);

  QVERIFY2(box.seen.problem.empty(), box.seen.problem.c_str());
  QCOMPARE(presenter.Texts(), QStringList{"QX740 V2.5"});
  QVERIFY2(box.seen.pingAnswered, "the window did not answer the ping while it waited");
  QVERIFY2(box.seen.pixelBefore != 0xff00ff,
           qPrintable(QString::number(box.seen.pixelBefore, 16) + " " +
                      QString::number(box.seen.pixelAfter, 16)));
  QCOMPARE(box.seen.pixelAfter, box.seen.pixelBefore);
}

QTEST_MAIN(WindowAliveTest)
#include "window_alive_test.moc"
