// The firmware page against qx740-sim, through the window's own USB link:
// listed files go up chunk by chunk and arrive in the box byte for byte,
// a box that goes away mid-upload ends the upload as any failure does, and a
// name too long for the box is refused before anything is sent.

#include <QByteArray>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "e2e/sim_process.h"
#include "gui/gui_test_support.h"
#include "protocol/link.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"

using qx740::e2e::SimProcess;
using qx740::test::AppDir;

namespace {

// Content that differs from offset to offset and from file to file.
QByteArray Content(qsizetype length, int seed) {
  QByteArray bytes(length, Qt::Uninitialized);
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
  for (qsizetype i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

uint32_t ByteSum(const QByteArray& bytes) {
  uint32_t sum = 0;
  for (const char c : bytes)
    sum += static_cast<uint8_t>(c);
  return sum;
}

// The window as the program runs it: its own link carries every command,
// and its detection timer has found the simulator's box.
class RunningWindow {
 public:
  explicit RunningWindow(const SimProcess& sim) {
    sim.UseForThisProcess();
    window_ = std::make_unique<Tmain>();
    qx740::SetCommandLink(window_.get());
  }
  ~RunningWindow() { qx740::SetCommandLink(nullptr); }
  Tmain& operator*() { return *window_; }
  Tmain* operator->() { return window_.get(); }

 private:
  std::unique_ptr<Tmain> window_;
};

void ListFile(Tmain& window, const QString& path) {
  qx740::SetFirmwareFileChooser([path](QWidget*) { return path; });
  QTest::mouseClick(window.btn4, Qt::LeftButton);
  qx740::SetFirmwareFileChooser(nullptr);
}

bool UploadRunning(Tmain& window) {
  for (const auto* upload : window.findChildren<qx740::FirmwareUpload*>()) {
    if (upload->Running()) return true;
  }
  return false;
}

}  // namespace

class FirmwareE2eTest : public QObject {
  Q_OBJECT

 private slots:
  // Windows listen for announcements on a port of their own.
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void filesArriveByteForByte();
  void boxUnpluggedMidUploadEndsIt();
  void anotherPageMidUploadRunsOnTheOpenBox();
  void nameTooLongEndsUploadBeforeItStarts();
};

void FirmwareE2eTest::filesArriveByteForByte() {
  AppDir dir;
  dir.UseEnglish();
  SimProcess sim({"--no-announce"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  QTemporaryDir files;
  const struct {
    QString name;
    QByteArray bytes;
  } sent[] = {{QStringLiteral("empty.bin"), QByteArray()},
              {QStringLiteral("short.bin"), Content(2049, 1)},
              {QStringLiteral("large.bin"), Content(1000000, 2)}};
  qx740::RecordingPresenter presenter;
  RunningWindow window(sim);
  QTRY_VERIFY_WITH_TIMEOUT(window->USB.isFindPrint, 10000);
  for (const auto& file : sent) {
    QFile out(files.filePath(file.name));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file.bytes) == file.bytes.size());
    out.close();
    ListFile(*window, out.fileName());
  }
  QCOMPARE(window->lv_files->topLevelItemCount(), 3);

  QTest::mouseClick(window->btn_upload, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!UploadRunning(*window), 120000);

  QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("File transfer operation completed")});
  QVERIFY(SimProcess::WaitFor([&] {
    const auto box = sim.Box();
    return box.is_object() && box["firmware"]["files"].size() == 3;
  }));
  const auto kept = sim.Box()["firmware"]["files"];
  for (size_t i = 0; i < 3; ++i) {
    const auto& file = sent[i];
    QCOMPARE(QString::fromStdString(kept[i]["name"].get<std::string>()), file.name);
    QCOMPARE(kept[i]["size"].get<qint64>(), file.bytes.size());
    QCOMPARE(kept[i]["sum"].get<uint32_t>(), ByteSum(file.bytes));
    // The row showed the sum that the box worked out for itself.
    QCOMPARE(window->lv_files->topLevelItem(static_cast<int>(i))->text(2),
             QString::number(kept[i]["sum"].get<uint32_t>()));
    const QByteArray arrived =
        QByteArray::fromBase64(QByteArray::fromStdString(kept[i]["base64"].get<std::string>()));
    QVERIFY2(arrived == file.bytes, qPrintable(file.name));
  }
  QVERIFY(sim.Box()["firmware"]["rejected"].empty());
}

void FirmwareE2eTest::boxUnpluggedMidUploadEndsIt() {
  AppDir dir;
  dir.UseEnglish();
  // The box answers three chunks, then leaves the link for a while.
  SimProcess sim({"--no-announce", "--fault", "101:unplug-after:3", "--replug-seconds", "60"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("fw.bin"));
  QFile out(path);
  QVERIFY(out.open(QIODevice::WriteOnly) && out.write(Content(20000, 3)) == 20000);
  out.close();
  qx740::RecordingPresenter presenter;
  RunningWindow window(sim);
  QTRY_VERIFY_WITH_TIMEOUT(window->USB.isFindPrint, 10000);
  ListFile(*window, path);
  ListFile(*window, path);

  QTest::mouseClick(window->btn_upload, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!UploadRunning(*window), 120000);

  // The window names the cause: the box left, not a box that stayed silent.
  QCOMPARE(presenter.Texts(), QStringList({QStringLiteral("upload file to device fail err:-1"),
                                           QStringLiteral("upload file to device crc err:-1"),
                                           QStringLiteral("File transfer operation completed")}));
  QCOMPARE(presenter.messages.first().detail, QStringLiteral("the box left the link"));
  QVERIFY(window->btn_upload->isEnabled());
  QVERIFY(window->ProgressBar == nullptr);
  const auto box = sim.Box();
  QVERIFY(box.is_object());
  QVERIFY(box["firmware"]["files"].empty());
}

// The upload holds the box open from its first exchange to its last; a
// version query from the device list between two chunks is answered on the
// same open box, and afterwards the box is let go.
void FirmwareE2eTest::anotherPageMidUploadRunsOnTheOpenBox() {
  AppDir dir;
  dir.UseEnglish();
  // Slow chunks leave the operator time to turn to another page.
  SimProcess sim({"--no-announce", "--version-text", "QX740 V9.9 held", "--fault", "101:delay:20"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("fw.bin"));
  QFile out(path);
  QVERIFY(out.open(QIODevice::WriteOnly) && out.write(Content(60000, 4)) == 60000);
  out.close();
  qx740::RecordingPresenter presenter;
  RunningWindow window(sim);
  QTRY_VERIFY_WITH_TIMEOUT(window->USB.isFindPrint, 10000);
  ListFile(*window, path);

  QTest::mouseClick(window->btn_upload, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(window->ProgressBar != nullptr && window->ProgressBar->value() > 0,
                           10000);
  QVERIFY(UploadRunning(*window));
  window->pgc1->setCurrentWidget(window->ts1);
  QTest::mouseClick(window->btn6, Qt::LeftButton);
  QVERIFY(UploadRunning(*window));
  QTRY_VERIFY_WITH_TIMEOUT(!UploadRunning(*window), 60000);

  QCOMPARE(presenter.Texts(), QStringList({QStringLiteral("QX740 V9.9 held"),
                                           QStringLiteral("File transfer operation completed")}));
  const auto box = sim.Box();
  QCOMPARE(box["firmware"]["files"].size(), size_t{1});
  QCOMPARE(box["requests"]["1"].get<int>(), 1);
  QCOMPARE(box["opens"].get<int>(), 1);
  QVERIFY(window->USB.hDevHandle == nullptr);
}

// A name that does not fit the start record is refused before anything is
// sent: the box gets no command, and with nothing transferred the window
// shows neither a bar nor the closing message.
void FirmwareE2eTest::nameTooLongEndsUploadBeforeItStarts() {
  AppDir dir;
  dir.UseEnglish();
  SimProcess sim({"--no-announce"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  QTemporaryDir files;
  QStringList paths;
  for (const QString& name : {QStringLiteral("fits.bin"), QString(29, u'n') + ".bin"}) {
    QFile out(files.filePath(name));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(Content(3000, 4)) == 3000);
    paths << out.fileName();
  }
  qx740::RecordingPresenter presenter;
  RunningWindow window(sim);
  QTRY_VERIFY_WITH_TIMEOUT(window->USB.isFindPrint, 10000);
  for (const QString& path : paths)
    ListFile(*window, path);

  QTest::mouseClick(window->btn_upload, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!UploadRunning(*window), 120000);

  QCOMPARE(presenter.Texts(),
           QStringList{QStringLiteral("Row 2: the file name is longer than 32 bytes.\nRename the "
                                      "row in place: select it and press F2, or click its name "
                                      "once more.")});
  QVERIFY(window->btn_upload->isEnabled());
  QVERIFY(window->stat1->findChildren<QProgressBar*>().isEmpty());
  const auto box = sim.Box();
  QVERIFY(box.is_object());
  QVERIFY(!box["requests"].contains("100"));
  QVERIFY(box["firmware"]["files"].empty());
}

QTEST_MAIN(FirmwareE2eTest)
#include "firmware_e2e_test.moc"
