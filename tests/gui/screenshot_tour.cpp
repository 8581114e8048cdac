// Takes the pictures of docs/screenshots: every page of the window, the
// wizard's three pages (once: they are English in either language) and the
// main message boxes, in one language, as the desktop shows them (frame
// included). Run it on an X server with a window manager, as
// tests/gui/under-x11.sh does:
//   tests/gui/under-x11.sh build/tests/screenshot_tour/qx740-config OUTPUT-FOLDER CHS|ENG
// Each picture is cut out of the screen by `import -window root`.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "discovery/announcement.h"
#include "gui_test_support.h"
#include "model_backend.h"
#include "ui/main/box_names.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"
#include "usb/backend.h"
#include "wizard_fixture.h"

namespace {

QString folder;
QString language;
int failures = 0;

void Settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QTest::qWait(50);
  }
}

void Shoot(const QWidget* window, const QString& name) {
  Settle();
  const QRect frame = window->frameGeometry();
  const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
  const int status =
      QProcess::execute(QStringLiteral("import"),
                        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                         QStringLiteral("%1x%2+%3+%4")
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(frame.x())
                             .arg(frame.y()),
                         QStringLiteral("+repage"), file});
  if (status != 0) ++failures;
  std::printf("%s\n", qPrintable(file));
}

// Shows what show() opens modally, takes its picture and closes it.
void ShootModal(const QString& name, const std::function<void()>& show) {
  QTimer::singleShot(1500, [name] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      ++failures;
      return;
    }
    Shoot(modal, name);
    modal->close();
  });
  show();
}

void Announce(Tmain& window, const char* address, const char* version, const char* mac,
              bool bluetooth) {
  const auto datagram = qx740::EncodeAnnouncement(bluetooth ? 1 : 0, 1, "QX740", version, mac);
  window.idpsrvr1UDPRead(QByteArray(reinterpret_cast<const char*>(datagram->data()),
                                    static_cast<qsizetype>(datagram->size())),
                         QString::fromLatin1(address));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER CHS|ENG\n", argv[0]);
    return 2;
  }
  folder = QString::fromLocal8Bit(argv[1]);
  language = QString::fromLocal8Bit(argv[2]);
  const QString prefix =
      language == QLatin1String("CHS") ? QStringLiteral("chs") : QStringLiteral("eng");
  qx740::test::AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nLANGUAGE=" + language.toLatin1() + "\r\nREMOTE=1\r\n");
  qx740::test::ModelBackend boxes{{"SIM0001"}};
  qx740::ScopedBackendTable table{{&boxes}};
  Tmain window;
  qx740::SetCommandLink(&window);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.tmr1Timer();
  Announce(window, "192.168.1.23", "QX740 V2.3.1 build 20240101", "02:51:40:00:00:01", false);
  Announce(window, "192.168.1.57", "QX740 V2.4.0 build 20240601", "02:51:40:00:00:02", true);

  const std::pair<QWidget*, const char*> pages[] = {{window.ts1, "device-list"},
                                                    {window.ts2, "config-parameter"},
                                                    {window.ts3, "firmware-update"},
                                                    {window.ts4, "remote-printing"}};
  for (const auto& [page, name] : pages) {
    window.pgc1->setCurrentWidget(page);
    Shoot(&window, QStringLiteral("main-%1-%2").arg(prefix, QLatin1String(name)));
  }

  // The main message boxes: an input error, a failure with its reason, the
  // question when the box on USB changed, a success, the file dialog.
  window.pgc1->setCurrentWidget(window.ts2);
  window.edt_ip->setText(QStringLiteral("192.168.1"));
  ShootModal(QStringLiteral("message-%1-input-error").arg(prefix),
             [&] { QTest::mouseClick(window.btn1, Qt::LeftButton); });
  window.edt_ip->setText(QStringLiteral("192.168.1.80"));
  window.edt_mask->setText(QStringLiteral("255.255.255.0"));
  window.edt_gw->setText(QStringLiteral("192.168.1.1"));
  window.edt_dns->setText(QStringLiteral("192.168.1.1"));
  ShootModal(QStringLiteral("message-%1-success").arg(prefix),
             [&] { QTest::mouseClick(window.btn1, Qt::LeftButton); });
  ShootModal(QStringLiteral("message-%1-other-box").arg(prefix), [] {
    MSGDLG(2, QString(),
           qx740::OtherBoxQuestion("model#vid_0525&pid_a4a8#SIM0001",
                                   "model#vid_0525&pid_a4a8#SIM0002"));
  });
  window.pgc1->setCurrentWidget(window.ts4);
  {
    const qx740::ScopedBackendTable none{{}};
    window.tmr1Timer();
    ShootModal(QStringLiteral("message-%1-failure").arg(prefix),
               [&] { QTest::mouseClick(window.btn_Query, Qt::LeftButton); });
  }
  window.pgc1->setCurrentWidget(window.ts3);
  // The dialog opens in a folder of firmware files.
  for (const char* name : {"qx740-v2.4.0.bin", "qx740-v2.4.0-web.bin"}) {
    QFile file(dir.FilePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::WriteOnly)) file.write("firmware");
  }
  QDir::setCurrent(dir.Path());
  ShootModal(QStringLiteral("dialog-%1-open-file").arg(prefix),
             [&] { QTest::mouseClick(window.btn4, Qt::LeftButton); });

  // The wizard's three pages, in English only: the wizard shows its English
  // texts in either language. Its warning carries Qt's button of the language.
  const bool wizardPages = prefix == QLatin1String("eng");
  window.tmr1Timer();
  window.pgc1->setCurrentWidget(window.ts2);
  {
    Twifi_wizard wizard(&window);
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard)) return 1;
    if (wizardPages) Shoot(&wizard, QStringLiteral("wizard-%1-scan").arg(prefix));
    QTest::mouseClick(wizard.btn10, Qt::LeftButton);
    wizard.cbb_wifi_ap_list->hidePopup();
    ShootModal(QStringLiteral("message-%1-wizard-warning").arg(prefix), [&] {
      wizard.cbb_wifi_ap_list->setCurrentIndex(-1);
      wizard.cbb_wifi_ap_list->clearEditText();
      QTest::mouseClick(wizard.btn4, Qt::LeftButton);
    });
    wizard.cbb_wifi_ap_list->setCurrentIndex(0);
    QTest::mouseClick(wizard.btn4, Qt::LeftButton);
    if (wizardPages) Shoot(&wizard, QStringLiteral("wizard-%1-password").arg(prefix));
    wizard.edt_password->setText(QStringLiteral("secret"));
    QTest::mouseClick(wizard.btn6, Qt::LeftButton);
    if (wizardPages) Shoot(&wizard, QStringLiteral("wizard-%1-address").arg(prefix));
    wizard.close();
  }
  qx740::SetCommandLink(nullptr);
  return failures == 0 ? 0 : 1;
}
