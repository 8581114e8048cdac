// What reaches the tool from outside when things go wrong: a box that does
// not answer, answers late, answers with a damaged or oversized frame or
// another command's code, refuses every command in turn, leaves mid-upload
// or restarts during a query; a flood of stray datagrams; a "config.ini"
// that cannot be written; a firmware file that is gone, or no regular file,
// when it is read; a taken announcement port. The window (and qx740ctl
// where it has its own way in) runs against qx740-sim's injected faults and
// must report each case with its own message, lose nothing and keep
// answering.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "discovery/announcement_listener.h"
#include "e2e/cli_run.h"
#include "e2e/sim_process.h"
#include "e2e/window_sim_fixture.h"
#include "gui/gui_test_support.h"
#include "protocol/link.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/widgets.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::e2e::CliResult;
using qx740::e2e::RunCli;
using qx740::e2e::SimProcess;
using qx740::e2e::WindowSimRig;
using qx740::test::AppDir;

namespace {

// Generous: bounds a test that went wrong, never measures anything.
constexpr int kWaitMs = 30'000;
// Read limit where a row is not about the limit: short, so that a box that
// stays silent does not keep the test idle.
constexpr int kShortLimitMs = 500;

const QString kVersionText = QStringLiteral("QX740 V7.4.0 fault matrix");
const QString kPrinterText = QStringLiteral("MFG:ACME;MDL:Matrix 740;CLS:PRINTER;");
const QString kVersionFail = QStringLiteral("get device info fail");
// A failure whose detail line says the box left during the exchange is
// written here with this behind its text.
const QString kBoxLeft = QStringLiteral(" (the box left the link)");

// What the window told: each message's text, with kBoxLeft behind those
// whose detail line says that the box left (other reasons are left out:
// the rows are about what the operator reads first).
QStringList Told(const qx740::RecordingPresenter& presenter) {
  QStringList told;
  for (const auto& message : presenter.messages) {
    const bool left = message.detail == QStringLiteral("the box left the link");
    told << message.text + (left ? kBoxLeft : QString());
  }
  return told;
}
const QString kPrinterFail = QStringLiteral("get device usb info fail");
const QString kUploadDone = QStringLiteral("File transfer operation completed");
const QString kWifiFail = QStringLiteral("Failed to check the wifi module,code:");
const QString kQueryFail = QStringLiteral("Failed to query,code:");
const QString kNetworkFail = QStringLiteral("Failed to configure network,code:");
const QString kAddressInUse =
    QStringLiteral("Could not bind socket. Address and port are already in use.");

// Content that differs from offset to offset.
QByteArray Content(qsizetype length, uint32_t seed) {
  QByteArray bytes(length, Qt::Uninitialized);
  std::mt19937 random(seed);
  for (qsizetype i = 0; i < length; ++i)
    bytes[i] = static_cast<char>(random() & 0xFF);
  return bytes;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile out(dir.filePath(name));
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
  return out.fileName();
}

QString StateText(const nlohmann::json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// How many requests with this command code the box has received.
int Requests(const SimProcess& sim, int cmd) {
  const nlohmann::json count = sim.Box()["requests"][std::to_string(cmd)];
  return count.is_number() ? count.get<int>() : 0;
}

// The window as the program runs it, with a simulator of its own that
// reports the test's version and printer texts. By default the simulator
// announces nothing.
class Rig : public WindowSimRig {
 public:
  explicit Rig(QStringList simArgs, bool announce = false)
      : WindowSimRig(simArgs << "--version-text" << kVersionText << "--printer" << kPrinterText,
                     announce) {}
  // The WiFi wizard, opened over the window and left open (a modal exec
  // would wait for the operator).
  Twifi_wizard& Wizard() {
    if (!wizard_) {
      wizard_ = std::make_unique<Twifi_wizard>(&window());
      wizard_->show();
    }
    return *wizard_;
  }

  bool UploadRunning() {
    for (const auto* upload : window().findChildren<qx740::FirmwareUpload*>()) {
      if (upload->Running()) return true;
    }
    return false;
  }

  // Lists the files on the firmware page as the open-file dialog would.
  void List(const QStringList& paths) {
    for (const QString& path : paths) {
      qx740::SetFirmwareFileChooser([path](QWidget*) { return path; });
      QTest::mouseClick(window().btn4, Qt::LeftButton);
    }
    qx740::SetFirmwareFileChooser(nullptr);
  }

 private:
  std::unique_ptr<Twifi_wizard> wizard_;
};

// What the operator does in a row of the matrix.
enum class Act {
  kVersion,
  kPrinter,
  kRestart,
  kWiredApply,
  kWifiScan,
  kWifiJoin,
  kWifiAddress,
  kMqttQuery,
  kMqttApply,
  kUpload,
};

const QString kKeptAppId = QStringLiteral("kept-app-id");

void Click(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// Returns false when the row could not be played out (not the fault's
// outcome: that is what the caller checks).
bool Perform(Rig& rig, Act act, const QTemporaryDir& files) {
  Tmain& w = rig.window();
  switch (act) {
    case Act::kVersion:
      Click(w.btn6);
      return true;
    case Act::kPrinter:
      Click(w.btn_next1);
      return true;
    case Act::kRestart:
      Click(w.btn_restart);
      return true;
    case Act::kWiredApply:
      w.chk_dhcp->setChecked(false);
      w.edt_ip->setText(QStringLiteral("10.1.2.3"));
      w.edt_mask->setText(QStringLiteral("255.255.0.0"));
      w.edt_gw->setText(QStringLiteral("10.1.0.1"));
      w.edt_dns->setText(QStringLiteral("10.1.0.53"));
      Click(w.btn1);
      return true;
    case Act::kWifiScan:
      Click(rig.Wizard().btn10);
      rig.Wizard().cbb_wifi_ap_list->hidePopup();
      return true;
    case Act::kWifiJoin: {
      Twifi_wizard& wizard = rig.Wizard();
      Click(wizard.btn10);
      wizard.cbb_wifi_ap_list->hidePopup();
      if (wizard.cbb_wifi_ap_list->count() == 0) return false;
      wizard.cbb_wifi_ap_list->setCurrentIndex(0);
      Click(wizard.btn4);
      if (wizard.pgc1->currentWidget() != wizard.ts3) return false;
      wizard.edt_password->setText(QStringLiteral("matrix pass phrase"));
      Click(wizard.btn6);
      return true;
    }
    case Act::kWifiAddress: {
      Twifi_wizard& wizard = rig.Wizard();
      wizard.pgc1->setCurrentWidget(wizard.ts4);
      wizard.chk_dhcp->setChecked(true);
      Click(wizard.btn1);
      return true;
    }
    case Act::kMqttQuery:
      w.edt_appid->setText(kKeptAppId);
      Click(w.btn_Query);
      return true;
    case Act::kMqttApply:
      w.edt_appid->setText(kKeptAppId);
      w.edt_appkey->setText(QStringLiteral("matrix app key"));
      w.edt_devsno->setText(QStringLiteral("SN-MATRIX"));
      Click(w.btn_SetPar);
      return true;
    case Act::kUpload: {
      // Three chunks: 2048, 2048 and 904 bytes.
      const QString path = WriteFile(files, QStringLiteral("matrix.bin"), Content(5000, 9));
      if (path.isEmpty()) return false;
      w.lv_files->clear();
      rig.List({path});
      Click(w.btn_upload);
      return QTest::qWaitFor([&] { return !rig.UploadRunning(); }, kWaitMs);
    }
  }
  return false;
}

struct MatrixRow {
  const char* name;
  QStringList faults;  // --fault arguments
  int readLimitMs;
  Act act;
  QStringList messages;  // what the operator is shown, in order
  Act then;              // the next thing the operator does
  QStringList thenMessages;
};

// Every case of the matrix. The window's wording differs by routine: the
// wired settings and the upload pass the box's own code through, the
// others turn every failure into -1 or a fixed text.
std::vector<MatrixRow> MatrixRows() {
  const QStringList versionOk{kVersionText};
  const QStringList printerOk{kPrinterText};
  const QStringList uploadFailed{QStringLiteral("upload file to device fail."), kUploadDone};
  return {
      // No reply: the read gives up at its limit.
      {"no reply: Version",
       {"1:drop"},
       kShortLimitMs,
       Act::kVersion,
       {kVersionFail},
       Act::kPrinter,
       printerOk},
      {"no reply: wired Apply",
       {"20:drop"},
       kShortLimitMs,
       Act::kWiredApply,
       {kNetworkFail + "-1"},
       Act::kVersion,
       versionOk},
      {"no reply: upload chunk",
       {"101:drop"},
       kShortLimitMs,
       Act::kUpload,
       {"upload file to device fail err:-1", "upload file to device crc err:4", kUploadDone},
       Act::kVersion,
       versionOk},
      // Damaged or foreign replies fail the reply check: -1 everywhere.
      {"corrupt checksum: Version",
       {"1:corrupt"},
       kShortLimitMs,
       Act::kVersion,
       {kVersionFail},
       Act::kPrinter,
       printerOk},
      {"corrupt checksum: remote Query",
       {"50:corrupt"},
       kShortLimitMs,
       Act::kMqttQuery,
       {kQueryFail + "-1"},
       Act::kVersion,
       versionOk},
      {"other command code: printer",
       {"2:wrong-cmd"},
       kShortLimitMs,
       Act::kPrinter,
       {kPrinterFail},
       Act::kVersion,
       versionOk},
      {"other command code: wired Apply",
       {"20:wrong-cmd"},
       kShortLimitMs,
       Act::kWiredApply,
       {kNetworkFail + "-1"},
       Act::kVersion,
       versionOk},
      {"reply over 4096 bytes: Version",
       {"1:oversize"},
       kShortLimitMs,
       Act::kVersion,
       {kVersionFail},
       Act::kPrinter,
       printerOk},
      {"reply over 4096 bytes: remote Query",
       {"50:oversize"},
       kShortLimitMs,
       Act::kMqttQuery,
       {kQueryFail + "-1"},
       Act::kVersion,
       versionOk},
      {"reply over 4096 bytes: WiFi scan",
       {"41:oversize"},
       kShortLimitMs,
       Act::kWifiScan,
       {kWifiFail + "-1"},
       Act::kVersion,
       versionOk},
      // The box refuses each command in turn with code 7.
      {"refused: Version",
       {"1:refuse:7"},
       kShortLimitMs,
       Act::kVersion,
       {kVersionFail},
       Act::kPrinter,
       printerOk},
      {"refused: printer",
       {"2:refuse:7"},
       kShortLimitMs,
       Act::kPrinter,
       {kPrinterFail},
       Act::kVersion,
       versionOk},
      {"refused: restart",
       {"3:refuse:7"},
       kShortLimitMs,
       Act::kRestart,
       {},
       Act::kVersion,
       versionOk},
      {"refused: wired Apply",
       {"20:refuse:7"},
       kShortLimitMs,
       Act::kWiredApply,
       {kNetworkFail + "7"},
       Act::kVersion,
       versionOk},
      {"refused: WiFi scan",
       {"41:refuse:7"},
       kShortLimitMs,
       Act::kWifiScan,
       {kWifiFail + "-1"},
       Act::kVersion,
       versionOk},
      {"refused: WiFi join",
       {"42:refuse:7"},
       kShortLimitMs,
       Act::kWifiJoin,
       {kWifiFail + "-1"},
       Act::kVersion,
       versionOk},
      {"refused: WiFi address",
       {"43:refuse:7"},
       kShortLimitMs,
       Act::kWifiAddress,
       {kWifiFail + "-1"},
       Act::kVersion,
       versionOk},
      {"refused: remote Query",
       {"50:refuse:7"},
       kShortLimitMs,
       Act::kMqttQuery,
       {kQueryFail + "-1"},
       Act::kVersion,
       versionOk},
      {"refused: remote Apply",
       {"51:refuse:7"},
       kShortLimitMs,
       Act::kMqttApply,
       {kQueryFail + "-1"},
       Act::kVersion,
       versionOk},
      {"refused: upload start",
       {"100:refuse:7"},
       kShortLimitMs,
       Act::kUpload,
       uploadFailed,
       Act::kVersion,
       versionOk},
      {"refused: upload chunk",
       {"101:refuse:7"},
       kShortLimitMs,
       Act::kUpload,
       {"upload file to device fail err:7", "upload file to device crc err:4", kUploadDone},
       Act::kVersion,
       versionOk},
      {"refused: upload check",
       {"102:refuse:7"},
       kShortLimitMs,
       Act::kUpload,
       {"upload file to device crc err:7", kUploadDone},
       Act::kVersion,
       versionOk},
      // The box leaves the link after two chunks; it is gone afterwards too.
      {"unplugged mid-upload",
       {"101:unplug-after:2"},
       kShortLimitMs,
       Act::kUpload,
       {"upload file to device fail err:-1" + kBoxLeft,
        "upload file to device crc err:-1" + kBoxLeft, kUploadDone},
       Act::kVersion,
       {kVersionFail}},
      // The box leaves while the window waits for its reply.
      {"unplugged during a query",
       {"1:unplug-after:0"},
       kShortLimitMs,
       Act::kVersion,
       {kVersionFail + kBoxLeft},
       Act::kVersion,
       {kVersionFail}},
      // A reply just inside the limit counts; one just outside does not, and
      // arriving late it never passes for the next command's reply.
      {"delay under the limit",
       {"1:delay:700"},
       1000,
       Act::kVersion,
       versionOk,
       Act::kPrinter,
       printerOk},
      {"delay over the limit",
       {"1:delay:1300"},
       1000,
       Act::kVersion,
       {kVersionFail},
       Act::kPrinter,
       printerOk},
  };
}

// A UDP sender of stray datagrams of random bytes and wrong lengths. The
// first `burst` of them (small ones) go out at once, when the caller says
// so, to queue up while the window is busy; the rest never run ahead of the
// window by more than a few. Either way none is lost in the socket's queue,
// so every one must reach the log.
class StrayDatagrams {
 public:
  static constexpr int kAhead = 32;

  StrayDatagrams(int count, quint16 port, const std::atomic<int>& received, int burst = 0)
      : received_(received), burst_(burst) {
    std::mt19937 random(740 + static_cast<uint32_t>(count));
    std::uniform_int_distribution<int> tiny(0, 40);
    std::uniform_int_distribution<int> small(0, 400);
    std::uniform_int_distribution<int> large(401, 9000);
    for (int i = 0; i < count; ++i) {
      int length = i < burst ? tiny(random) : i % 50 == 0 ? large(random) : small(random);
      if (length == static_cast<int>(sizeof(UDPpacket))) ++length;
      lengths_.push_back(length);
    }
    target_.sin_family = AF_INET;
    target_.sin_port = htons(port);
    target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~StrayDatagrams() { Join(); }

  // The burst goes once burstNow() holds (at once without it).
  void Start(std::function<bool()> burstNow = {}) {
    thread_ = std::thread([this, burstNow = std::move(burstNow)] { Send(burstNow); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  int Count() const { return static_cast<int>(lengths_.size()); }
  int Sent() const { return sent_; }
  // The log lines that the datagrams from first on must give, in order.
  QStringList LogLines(int first = 0) const {
    QStringList lines;
    for (size_t i = static_cast<size_t>(first); i < lengths_.size(); ++i)
      lines << QStringLiteral(
                   "ignored a %1-byte datagram from 127.0.0.1: an announcement has 92 "
                   "bytes")
                   .arg(lengths_[i]);
    return lines;
  }

 private:
  void Send(const std::function<bool()>& burstNow) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const auto closer = qScopeGuard([fd] { close(fd); });
    if (burstNow && !SimProcess::WaitFor(burstNow)) return;
    std::mt19937 random(8899);
    std::vector<char> bytes(9001);
    const auto end = std::chrono::steady_clock::now() + qx740::e2e::kWaitLimit * 4;
    for (const int length : lengths_) {
      while (sent_ >= burst_ && sent_ - received_.load() >= kAhead) {
        if (std::chrono::steady_clock::now() > end) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      for (int b = 0; b < length; ++b)
        bytes[static_cast<size_t>(b)] = static_cast<char>(random());
      if (sendto(fd, bytes.data(), static_cast<size_t>(length), 0,
                 reinterpret_cast<const sockaddr*>(&target_), sizeof target_) < 0) {
        return;
      }
      ++sent_;
    }
  }

  const std::atomic<int>& received_;
  const int burst_;
  std::vector<int> lengths_;
  sockaddr_in target_{};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// Counts the datagrams of the wrong length that reach the window.
void CountStrays(Tmain& window, QObject* context, std::atomic<int>& received) {
  QObject::connect(window.idpsrvr1, &qx740::AnnouncementListener::datagramReceived, context,
                   [&received](const QByteArray& data, const QString&) {
                     if (data.size() != static_cast<qsizetype>(sizeof(UDPpacket))) ++received;
                   });
}

using qx740::test::RowTexts;

}  // namespace

class FaultMatrixTest : public QObject {
  Q_OBJECT

 private slots:
  void boxFaults_data();
  void boxFaults();
  void restartDuringAQuery();
  void strayDatagramFloodWhileUploading();
  void endlessStrayDatagramsKeepTheNewestLines();
  void unwritableConfigFile_data();
  void unwritableConfigFile();
  void firmwareFileDeletedAfterListing_data();
  void firmwareFileDeletedAfterListing();
  void openFileThatHasNoEnd_data();
  void openFileThatHasNoEnd();
  void announcePortTaken_data();
  void announcePortTaken();
  void announcePortTakenForQx740ctl();
};

void FaultMatrixTest::boxFaults_data() {
  QTest::addColumn<int>("index");
  const std::vector<MatrixRow> rows = MatrixRows();
  for (size_t i = 0; i < rows.size(); ++i)
    QTest::newRow(rows[i].name) << static_cast<int>(i);
}

void FaultMatrixTest::boxFaults() {
  QFETCH(int, index);
  const MatrixRow row = MatrixRows().at(static_cast<size_t>(index));
  AppDir dir;
  dir.UseEnglish();
  QStringList args;
  for (const QString& fault : row.faults)
    args << "--fault" << fault;
  // A box that leaves stays away for the rest of the row.
  args << "--replug-seconds"
       << "600";
  Rig rig(args);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  rig.window().SetReadTimeLimitMs(row.readLimitMs);
  QTemporaryDir files;
  qx740::RecordingPresenter presenter;

  QVERIFY(Perform(rig, row.act, files));
  QCOMPARE(Told(presenter), row.messages);

  // Failures are reported, nothing more: the window is as it was.
  if (row.act == Act::kMqttQuery) QCOMPARE(rig.window().edt_appid->text(), kKeptAppId);
  if (row.act == Act::kWifiJoin) QCOMPARE(rig.Wizard().pgc1->currentWidget(), rig.Wizard().ts3);
  if (row.act == Act::kWifiAddress) QCOMPARE(rig.Wizard().pgc1->currentWidget(), rig.Wizard().ts4);
  if (row.act == Act::kUpload) {
    QVERIFY(rig.window().btn_upload->isEnabled());
    QVERIFY(rig.window().ProgressBar == nullptr);
    QVERIFY(rig.sim().Box()["firmware"]["files"].empty());
  }
  if (row.act == Act::kRestart) QCOMPARE(rig.sim().Box()["restarts"].get<int>(), 0);

  // The next command gets its own reply, never a late one of the fault;
  // a search runs first, as the window's timer would, so that a box that
  // left is known as gone.
  presenter.messages.clear();
  rig.Tick();
  QVERIFY(Perform(rig, row.then, files));
  QCOMPARE(Told(presenter), row.thenMessages);
}

// The box restarts (another program asked it to) while the window waits for
// its version text: the window learns at once that the link went away, and
// finds the box again once it is back.
void FaultMatrixTest::restartDuringAQuery() {
  AppDir dir;
  dir.UseEnglish();
  // The version reply would come long after the restart cut the link.
  Rig rig({"--fault", "1:delay:20000", "--restart-seconds", "1"});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  rig.window().SetReadTimeLimitMs(60'000);
  qx740::RecordingPresenter presenter;

  std::atomic<int> restartExit{-2};
  std::thread restarter([&] {
    if (!SimProcess::WaitFor([&] { return Requests(rig.sim(), 1) >= 1; })) return;
    restartExit = RunCli(rig.sim().RuntimeDir(), {"restart"}).exitCode;
  });
  QTest::mouseClick(rig.window().btn6, Qt::LeftButton);
  restarter.join();

  QCOMPARE(restartExit.load(), 0);
  // Told at once as a box that left, not as a reply that did not come.
  QCOMPARE(Told(presenter), QStringList{kVersionFail + kBoxLeft});
  QCOMPARE(rig.sim().Box()["restarts"].get<int>(), 1);

  QTRY_VERIFY_WITH_TIMEOUT(rig.Tick(), kWaitMs);
  presenter.messages.clear();
  QTest::mouseClick(rig.window().btn_next1, Qt::LeftButton);
  QCOMPARE(presenter.Texts(), QStringList{kPrinterText});
}

// Ten thousand datagrams of random bytes and wrong lengths arrive while the
// window runs commands (a slow printer query, a firmware upload) and two
// real boxes announce themselves: the list holds just the two boxes, the log
// one line per stray datagram, the upload arrives whole, and the window
// answers a click and a timer while stray datagrams still wait.
void FaultMatrixTest::strayDatagramFloodWhileUploading() {
  AppDir dir;
  dir.UseEnglish();
  Rig rig({"--boxes", "2", "--mac-base", "02:00:00:00:07:40", "--fault", "2:delay:1500"},
          /*announce=*/true);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  Tmain& window = rig.window();
  QTreeWidget* list = window.lv_device;
  QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, kWaitMs);
  qx740::RecordingPresenter presenter;

  std::atomic<int> received{0};
  QObject context;  // goes before received, and takes the connections with it
  CountStrays(window, &context, received);
  // The first stray datagram handled asks for a click and a timer; each
  // notes how many stray datagrams had been handled when it ran.
  std::atomic<int> clickedAt{-1};
  std::atomic<int> timerAt{-1};
  connect(window.btn6, &QPushButton::clicked, &context, [&] { clickedAt = received.load(); });
  connect(window.idpsrvr1, &qx740::AnnouncementListener::datagramReceived, &context, [&] {
    if (received.load() != 1) return;
    QMetaObject::invokeMethod(window.btn6, "click", Qt::QueuedConnection);
    QTimer::singleShot(0, &context, [&] { timerAt = received.load(); });
  });

  QTemporaryDir files;
  const QByteArray firmware = Content(1 << 20, 77);
  const QString path = WriteFile(files, QStringLiteral("flood.bin"), firmware);
  QVERIFY(!path.isEmpty());
  rig.List({path});
  QTest::mouseClick(window.btn_upload, Qt::LeftButton);
  QVERIFY(rig.UploadRunning());

  // A burst queues up while the printer query holds the window.
  constexpr int kBurst = 200;
  StrayDatagrams flood(10'000, window.idpsrvr1->Port(), received, kBurst);
  flood.Start([&] { return Requests(rig.sim(), 2) >= 1; });
  QTest::mouseClick(window.btn_next1, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(received.load() == flood.Count() && !rig.UploadRunning(), kWaitMs * 4);
  flood.Join();

  QCOMPARE(flood.Sent(), flood.Count());
  QVERIFY2(clickedAt > 0 && clickedAt < kBurst, qPrintable(QString::number(clickedAt)));
  QVERIFY2(timerAt > 0 && timerAt < kBurst, qPrintable(QString::number(timerAt)));
  QCOMPARE(window.mmo1->toPlainText().split(u'\n'), flood.LogLines());

  QCOMPARE(list->topLevelItemCount(), 2);
  for (int row = 0; row < 2; ++row) {
    const QString address = list->topLevelItem(row)->text(0);
    const int box = address == QLatin1String("127.0.0.2") ? 1 : 2;
    QCOMPARE(address, QStringLiteral("127.0.0.%1").arg(box + 1));
    QCOMPARE(RowTexts(list, row), QStringList({address, "QX740", kVersionText, "-", "O",
                                               StateText(rig.sim().Box(box)["mac"])}));
  }

  QCOMPARE(presenter.Texts().size(), 3);
  QCOMPARE(presenter.Texts().first(), kPrinterText);
  QVERIFY(presenter.Texts().contains(kVersionText));
  QVERIFY(presenter.Texts().contains(kUploadDone));
  QVERIFY(SimProcess::WaitFor([&] { return rig.sim().Box()["firmware"]["files"].size() == 1; }));
  const auto kept = rig.sim().Box()["firmware"]["files"][0];
  QCOMPARE(kept["size"].get<qint64>(), firmware.size());
  QCOMPARE(window.lv_files->topLevelItem(0)->text(2), QString::number(kept["sum"].get<uint32_t>()));
}

// A flood that does not stop: the log pane keeps a bounded number of the
// newest lines instead of growing the window's memory without end.
void FaultMatrixTest::endlessStrayDatagramsKeepTheNewestLines() {
  AppDir dir;
  dir.UseEnglish();
  Tmain::SetAnnouncePortForTesting(0);
  const std::unique_ptr<Tmain> window = Tmain::Create();
  QVERIFY(window != nullptr);
  const int kept = window->mmo1->maximumBlockCount();
  QVERIFY2(kept > 0, "the log pane has no limit");
  std::atomic<int> received{0};
  QObject context;
  CountStrays(*window, &context, received);

  StrayDatagrams flood(kept + 1000, window->idpsrvr1->Port(), received);
  flood.Start();
  QTRY_VERIFY_WITH_TIMEOUT(received.load() == flood.Count(), kWaitMs * 4);
  flood.Join();

  QCOMPARE(window->mmo1->toPlainText().split(u'\n'), flood.LogLines(flood.Count() - kept));
  QCOMPARE(window->lv_device->topLevelItemCount(), 0);
}

void FaultMatrixTest::unwritableConfigFile_data() {
  QTest::addColumn<bool>("asDirectory");
  QTest::addColumn<bool>("onApply");
  QTest::newRow("language switch, config.ini is a directory") << true << false;
  QTest::newRow("language switch, config.ini leads into a missing directory") << false << false;
  QTest::newRow("remote Apply, config.ini is a directory") << true << true;
  QTest::newRow("remote Apply, config.ini leads into a missing directory") << false << true;
}

// "config.ini" cannot be written: the error report names it. The language
// switch still takes effect for this run; the remote-printing Apply stops
// before anything reaches the box.
void FaultMatrixTest::unwritableConfigFile() {
  QFETCH(bool, asDirectory);
  QFETCH(bool, onApply);
  AppDir dir;
  const QString config = dir.FilePath(QStringLiteral("config.ini"));
  if (asDirectory) {
    QVERIFY(QDir().mkdir(config));
  } else {
    QVERIFY(QFile::link(dir.FilePath(QStringLiteral("gone/config.ini")), config));
  }
  Rig rig({});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  Tmain& window = rig.window();
  QCOMPARE(window.Language, QStringLiteral("CHS"));
  qx740::RecordingPresenter presenter;

  if (onApply) {
    window.edt_appid->setText(QStringLiteral("unsent app id"));
    window.edt_devsno->setText(QStringLiteral("SN-UNSENT"));
    QTest::mouseClick(window.btn_SetPar, Qt::LeftButton);
  } else {
    QTest::mouseClick(window.lbl9, Qt::LeftButton);
  }

  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(presenter.messages[0].text.contains(QDir::toNativeSeparators(config)),
           qPrintable(presenter.messages[0].text));
  if (onApply) {
    QCOMPARE(Requests(rig.sim(), 51), 0);
    QVERIFY(rig.sim().Box()["mqtt"].empty());
  } else {
    QCOMPARE(window.Language, QStringLiteral("ENG"));
    QCOMPARE(window.btn1->text(),
             qx740::test::SectionValues(qx740::test::kShippedLanguageFile, QStringLiteral("ENG"))
                 .at(QStringLiteral("btn1")));
  }
  // Nothing was created in its place.
  QCOMPARE(QFileInfo(config).isDir(), asDirectory);
  QVERIFY(!QFileInfo::exists(dir.FilePath(QStringLiteral("gone"))));
}

void FaultMatrixTest::firmwareFileDeletedAfterListing_data() {
  QTest::addColumn<QString>("replacement");
  QTest::newRow("deleted") << QString();
  QTest::newRow("replaced by a FIFO") << QStringLiteral("fifo");
  QTest::newRow("replaced by a directory") << QStringLiteral("directory");
}

// A listed file that is gone, or is no file any more, when the upload
// reaches it: the box has accepted its start, so the session is closed and
// the upload ends as every upload ends; the operator is told which file
// could not be read. A FIFO must not hold the window at its opening.
void FaultMatrixTest::firmwareFileDeletedAfterListing() {
  QFETCH(QString, replacement);
  AppDir dir;
  dir.UseEnglish();
  Rig rig({});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  QTemporaryDir files;
  const QString gone = WriteFile(files, QStringLiteral("gone.bin"), Content(3000, 1));
  const QString kept = WriteFile(files, QStringLiteral("kept.bin"), Content(3000, 2));
  QVERIFY(!gone.isEmpty() && !kept.isEmpty());
  rig.List({gone, kept});
  QCOMPARE(rig.window().lv_files->topLevelItemCount(), 2);
  QVERIFY(QFile::remove(gone));
  if (replacement == QLatin1String("fifo")) QCOMPARE(mkfifo(QFile::encodeName(gone), 0600), 0);
  if (replacement == QLatin1String("directory")) QVERIFY(QDir().mkdir(gone));
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(rig.window().btn_upload, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!rig.UploadRunning(), kWaitMs);

  const QStringList texts = presenter.Texts();
  QCOMPARE(texts.size(), 3);
  QVERIFY2(texts[0].startsWith(QStringLiteral("Cannot read the file \"%1\"").arg(gone)),
           qPrintable(texts[0]));
  QCOMPARE(texts.mid(1), QStringList({"upload file to device crc err:4", kUploadDone}));
  QVERIFY(rig.window().btn_upload->isEnabled());
  QVERIFY(rig.window().ProgressBar == nullptr);
  QCOMPARE(rig.window().lv_files->topLevelItemCount(), 2);
  // The box saw the start and the check of the missing file, nothing else.
  QCOMPARE(Requests(rig.sim(), 100), 1);
  QCOMPARE(Requests(rig.sim(), 101), 0);
  QCOMPARE(Requests(rig.sim(), 102), 1);
  QVERIFY(rig.sim().Box()["firmware"]["files"].empty());
}

void FaultMatrixTest::openFileThatHasNoEnd_data() {
  QTest::addColumn<QString>("path");  // empty: a FIFO of the test's own
  QTest::newRow("a FIFO") << QString();
  QTest::newRow("an endless device") << QStringLiteral("/dev/zero");
  QTest::newRow("a directory") << QStringLiteral("/");
}

// Open File on something that is not a regular file: refused with the
// error report, at once and without reading; no row is added.
void FaultMatrixTest::openFileThatHasNoEnd() {
  QFETCH(QString, path);
  AppDir dir;
  dir.UseEnglish();
  QTemporaryDir scratch;
  if (path.isEmpty()) {
    path = scratch.filePath(QStringLiteral("firmware.fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(path), 0600), 0);
  }
  Tmain::SetAnnouncePortForTesting(0);
  const std::unique_ptr<Tmain> window = Tmain::Create();
  QVERIFY(window != nullptr);
  qx740::RecordingPresenter presenter;

  qx740::SetFirmwareFileChooser([path](QWidget*) { return path; });
  QTest::mouseClick(window->btn4, Qt::LeftButton);
  qx740::SetFirmwareFileChooser(nullptr);

  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(presenter.messages[0].text.startsWith(
               QStringLiteral("Cannot read the file \"%1\"").arg(path)),
           qPrintable(presenter.messages[0].text));
  QCOMPARE(window->lv_files->topLevelItemCount(), 0);
}

void FaultMatrixTest::announcePortTaken_data() {
  QTest::addColumn<bool>("ipv6");
  QTest::newRow("taken on IPv4") << false;
  if (QUdpSocket().bind(QHostAddress::AnyIPv6, 0)) QTest::newRow("taken on IPv6") << true;
}

// Another program holds the announcement port: there is no window, and the
// error report says why.
void FaultMatrixTest::announcePortTaken() {
  QFETCH(bool, ipv6);
  AppDir dir;
  dir.UseEnglish();
  QUdpSocket holder;
  QVERIFY(holder.bind(ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0,
                      QAbstractSocket::DontShareAddress));
  const quint16 port = holder.localPort();
  Tmain::SetAnnouncePortForTesting(port);
  qx740::RecordingPresenter presenter;

  const std::unique_ptr<Tmain> window = Tmain::Create();
  Tmain::SetAnnouncePortForTesting(0);

  QVERIFY(window == nullptr);
  QCOMPARE(presenter.Texts(), QStringList{kAddressInUse});
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  // Nothing of the failed window stays bound: the port is free once its
  // holder lets go.
  holder.close();
  QUdpSocket again;
  QVERIFY(again.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
}

void FaultMatrixTest::announcePortTakenForQx740ctl() {
  QUdpSocket holder;
  QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  QTemporaryDir runtime;
  const CliResult run = RunCli(runtime.path().toStdString(),
                               {"discover", "--port", std::to_string(holder.localPort())});
  QCOMPARE(run.exitCode, 1);
  QVERIFY2(run.err.find(kAddressInUse.toStdString()) != std::string::npos, run.err.c_str());
}

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
