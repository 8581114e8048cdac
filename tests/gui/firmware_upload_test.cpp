// The firmware upload as the operator and the box see it: start record,
// chunks of 2048 bytes in rising order, closing check, the messages of every
// failure, the progress bar over the status bar, and a window that stays
// usable between chunks.

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTabBar>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/status_panels.h"

using firmware_test::Files;
using firmware_test::KeptBytes;
using firmware_test::List;
using firmware_test::Pattern;
using firmware_test::Press;
using firmware_test::Request;
using firmware_test::ScriptedBox;
using firmware_test::Shown;
using firmware_test::Trace;
using qx740::test::AppDir;
using qx740::test::ModelBox;

namespace {

const QString kCompleted = QStringLiteral("0:File transfer operation completed");
// A box this slow gets one exchange per pass of the event loop.
constexpr std::chrono::milliseconds kSlowerThanASlice{qx740::FirmwareUpload::kSliceMs + 2};

// The cast matters where char is signed: a byte 0xFF must add 255, not -1. The sum wraps modulo
// 2^32. For "abc" it is 97 + 98 + 99 = 294.
uint32_t ByteSum(const QByteArray& bytes) {
  uint32_t sum = 0;
  for (const char c : bytes)
    sum += static_cast<uint8_t>(c);
  return sum;
}

// For "abc" under the name fw.bin this gives "start fw.bin 3 294". The arg calls are chained, so a
// name holding a marker such as %2 would be filled in by the later calls; test names must avoid
// that.
QString StartLine(const QString& name, const QByteArray& content) {
  return QStringLiteral("start %1 %2 %3").arg(name).arg(content.size()).arg(ByteSum(content));
}

// The requests of a whole, accepted upload of one file.
QStringList WholeFile(const QString& name, const QByteArray& content) {
  QStringList lines{StartLine(name, content)};
  // The last chunk carries the remainder: 3000 bytes give "tran 0+2048" and "tran 2048+952". Empty
  // content skips the loop and leaves just the start and the closing check.
  for (qsizetype offset = 0; offset < content.size(); offset += 2048)
    lines << QStringLiteral("tran %1+%2")
                 .arg(offset)
                 .arg(qMin<qsizetype>(2048, content.size() - offset));
  lines << QStringLiteral("crc");
  return lines;
}

// Records the messages and whether a progress bar was up at each.
class BarWatchingPresenter : public qx740::RecordingPresenter {
 public:
  explicit BarWatchingPresenter(const Tmain& window) : window_(window) {}
  // Looks for the bar before passing the message on, so the entry describes the window at the
  // moment the message comes up. The search goes through the status bar's children, not the
  // window's ProgressBar pointer, so a widget left behind after the pointer was cleared would be
  // noticed too.
  int Show(const qx740::MessageRequest& request, QWidget* parent) override {
    barShown << !window_.stat1->findChildren<QProgressBar*>().isEmpty();
    return RecordingPresenter::Show(request, parent);
  }
  // One entry per call of Show, in the order of the calls.
  QList<bool> barShown;

 private:
  // Not owned. The window must outlive this presenter, so the window has to be declared first.
  const Tmain& window_;
};

// One scripted failure: the reply that the box gives to one particular request instead of
// accepting it.
struct Refusal {
  uint16_t cmd;
  // Counted from 1 and per command, across all files of the upload: {CMD_UPLOAD_START, 2, 9} hits
  // the start of the second file however many chunks came before it.
  int nth;
  // The code in the reply. The messages for chunks and checks repeat it as "err:7"; the message
  // for a refused start leaves it out.
  int32_t result;
};

}  // namespace

// Lets QTest carry the list through addColumn and QFETCH. The macro specialises a Qt template, so
// it must stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(QList<Refusal>)

class FirmwareUploadTest : public QObject {
  Q_OBJECT

 private slots:
  // Windows listen for announcements on a port of their own.
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void sendsChunksInRisingOrder_data();
  void sendsChunksInRisingOrder();
  void failuresEndAsEveryUploadEnds_data();
  void failuresEndAsEveryUploadEnds();
  void emptyListDoesNothing();
  void progressBarLiesOverThirdPanelAndCountsBytes();
  void fileListLockedDuringUpload();
  void anotherPageWorksBetweenChunks();
  void tabClickedMidUploadOpensBeforeItEnds();
  void closingWindowStopsAfterExchangeUnderWay();
  void destroyingWindowMidUploadSendsNothingMore();
  void windowGoneWhileChunkWaitsEndsAfterIt_data();
  void windowGoneWhileChunkWaitsEndsAfterIt();
  void longNameIsRefusedBeforeAnythingIsSent_data();
  void longNameIsRefusedBeforeAnythingIsSent();
  void fileGoneAfterListingIsClosedAndEndsUpload();
  void fileChangedAfterListingSendsListedSumAndNewBytes();
};

// The lengths sit on the chunk boundaries: nothing, exactly one chunk, one byte over, exactly two,
// and two with a remainder. An exact multiple must not be followed by an empty chunk, and length 0
// must send no chunk at all.
void FirmwareUploadTest::sendsChunksInRisingOrder_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<QStringList>("chunks");

  QTest::newRow("0") << 0 << QStringList();
  QTest::newRow("2048") << 2048 << QStringList({"tran 0+2048"});
  QTest::newRow("2049") << 2049 << QStringList({"tran 0+2048", "tran 2048+1"});
  QTest::newRow("4096") << 4096 << QStringList({"tran 0+2048", "tran 2048+2048"});
  QTest::newRow("5000") << 5000 << QStringList({"tran 0+2048", "tran 2048+2048", "tran 4096+904"});
}

void FirmwareUploadTest::sendsChunksInRisingOrder() {
  QFETCH(int, length);
  QFETCH(QStringList, chunks);
  AppDir dir;
  Files files;
  const QByteArray content = Pattern(length);
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  List(window, files.Make(QStringLiteral("fw.bin"), content));

  FIRMWARE_UPLOAD(window);

  // The start line is computed from the content, so size and byte sum are checked along with the
  // order of the chunks.
  QCOMPARE(Trace(box.Requests()),
           QStringList{StartLine(QStringLiteral("fw.bin"), content)} + chunks + QStringList{"crc"});
  QCOMPARE(box.Box().Firmware().Files().size(), size_t{1});
  // The trace shows just offsets and lengths; this compares the bytes that the box put together
  // from them.
  QVERIFY(KeptBytes(box, 0) == content);
  QCOMPARE(Shown(presenter), QStringList{kCompleted});
}

// "sent" lists what reached the box, "shown" the messages in order. The rows show how far each
// failure reaches: a refused start or check ends the upload, while a refused chunk whose check is
// accepted costs just that file. The completion message closes every row, failed or not.
void FirmwareUploadTest::failuresEndAsEveryUploadEnds_data() {
  QTest::addColumn<QList<int>>("lengths");  // one file per row: a.bin, b.bin, c.bin
  QTest::addColumn<QList<Refusal>>("refusals");
  QTest::addColumn<int>("unplugAfter");  // requests answered before the box is gone; -1 never
  QTest::addColumn<QStringList>("sent");
  QTest::addColumn<QStringList>("shown");

  const QByteArray a = Pattern(3000, 1), b = Pattern(2049, 2);
  const QStringList wholeA = WholeFile("a.bin", a), wholeB = WholeFile("b.bin", b);

  // No check follows the refused start of b.bin, and c.bin is not started.
  QTest::newRow("start of row 2 of 3 refused")
      << QList<int>{3000, 2049, 10} << QList<Refusal>{{CMD_UPLOAD_START, 2, 9}} << -1
      << wholeA + QStringList{StartLine("b.bin", b)}
      << QStringList{"3:upload file to device fail.", kCompleted};
  // The refused first chunk ends the sending of a.bin: its remaining 952 bytes are skipped, but
  // the check is still sent to close the file. As that check is accepted, b.bin follows whole.
  QTest::newRow("chunk refused, check accepted: next row goes on")
      << QList<int>{3000, 2049} << QList<Refusal>{{CMD_UPLOAD_TRAN, 1, 7}} << -1
      << QStringList{StartLine("a.bin", a), "tran 0+2048", "crc"} + wholeB
      << QStringList{"3:upload file to device fail err:7", kCompleted};
  QTest::newRow("check refused: upload ends")
      << QList<int>{3000, 2049} << QList<Refusal>{{CMD_UPLOAD_CRC, 1, 4}} << -1 << wholeA
      << QStringList{"3:upload file to device crc err:4", kCompleted};
  // Both messages appear, chunk first. The refused check then decides that b.bin is not sent.
  QTest::newRow("chunk and check refused")
      << QList<int>{3000, 2049} << QList<Refusal>{{CMD_UPLOAD_TRAN, 2, 5}, {CMD_UPLOAD_CRC, 1, 6}}
      << -1 << QStringList{StartLine("a.bin", a), "tran 0+2048", "tran 2048+952", "crc"}
      << QStringList{"3:upload file to device fail err:5", "3:upload file to device crc err:6",
                     kCompleted};
  // The start and the first chunk are answered. The second chunk and the check are still tried and
  // fail with -1, but they do not reach the box and so are missing from "sent".
  QTest::newRow("box unplugged mid-file")
      << QList<int>{3000, 2049} << QList<Refusal>{} << 2
      << QStringList{StartLine("a.bin", a), "tran 0+2048"}
      << QStringList{"3:upload file to device fail err:-1", "3:upload file to device crc err:-1",
                     kCompleted};
  QTest::newRow("box gone before the first start")
      << QList<int>{3000} << QList<Refusal>{} << 0 << QStringList{}
      << QStringList{"3:upload file to device fail.", kCompleted};
}

void FirmwareUploadTest::failuresEndAsEveryUploadEnds() {
  QFETCH(QList<int>, lengths);
  QFETCH(QList<Refusal>, refusals);
  QFETCH(int, unplugAfter);
  QFETCH(QStringList, sent);
  QFETCH(QStringList, shown);
  AppDir dir;
  Files files;
  ScriptedBox box;
  box.AcceptAll();
  for (const Refusal& refusal : refusals)
    box.Refuse(refusal.cmd, refusal.nth, refusal.result);
  // A negative value must not reach the cast, where -1 would turn into a huge count; the box keeps
  // its default instead.
  if (unplugAfter >= 0) box.unplugAfter = static_cast<size_t>(unplugAfter);
  qx740::RecordingPresenter presenter;
  Tmain window;
  const QStringList names{"a.bin", "b.bin", "c.bin"};
  // The seed i + 1 must agree with the seeds 1 and 2 in the data function, because the expected
  // start lines hold sums of those patterns. There are three names, so a row can list at most
  // three lengths.
  for (int i = 0; i < lengths.size(); ++i)
    List(window, files.Make(names[i], Pattern(lengths[i], i + 1)));

  FIRMWARE_UPLOAD(window);

  QCOMPARE(Trace(box.requests), sent);
  QCOMPARE(Shown(presenter), shown);
  QVERIFY(window.btn_upload->isEnabled());
  QVERIFY(window.ProgressBar == nullptr);
  // The rows stay listed after the upload, including those of files that failed.
  QCOMPARE(window.lv_files->topLevelItemCount(), lengths.size());
}

void FirmwareUploadTest::emptyListDoesNothing() {
  AppDir dir;
  const ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));

  // Goes through the button itself, so its handler is what has to cope with the empty list.
  Press(window.btn_upload);

  QVERIFY(!firmware_test::UploadRunning(window));
  QVERIFY(window.btn_upload->isEnabled());
  QVERIFY(window.ProgressBar == nullptr);
  QVERIFY(window.stat1->findChildren<QProgressBar*>().isEmpty());
  QVERIFY(presenter.messages.isEmpty());
  QVERIFY(box.Requests().empty());
}

void FirmwareUploadTest::progressBarLiesOverThirdPanelAndCountsBytes() {
  AppDir dir;
  Files files;
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = kSlowerThanASlice;  // the bar moves once per slice: here per chunk
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  List(window, files.Make(QStringLiteral("a.bin"), Pattern(5000)));
  List(window, files.Make(QStringLiteral("b.bin"), Pattern(2049)));
  List(window, files.Make(QStringLiteral("c.bin"), QByteArray()));
  const QRect panel = window.stat1->PanelRect(2);
  QVERIFY(!panel.isEmpty());

  // What the window shows at each chunk and check: bar value/maximum,
  // whether it lies over the panel, whether Upload can be pressed.
  QStringList seen;
  // The hook sees the bar as it stands when a request arrives, before that request is answered.
  // The value therefore counts the bytes of earlier chunks: 0 at the first, 2048 at the second.
  box.onRequest = [&](const Request& request) {
    // The state at the start request is left unchecked; the expected list holds entries for chunks
    // and checks only.
    if (request.cmd == CMD_UPLOAD_START) return;
    const QProgressBar* bar = window.ProgressBar;
    if (bar == nullptr) {
      seen << QStringLiteral("no bar");
      return;
    }
    const bool placed =
        bar->parentWidget() == window.stat1 && bar->geometry() == panel && bar->isVisible();
    // A bar whose range is empty shows Qt's busy animation.
    const bool busy = bar->minimum() == bar->maximum();
    seen << QStringLiteral("%1/%2 %3 %4")
                .arg(bar->value())
                .arg(busy ? QStringLiteral("busy") : QString::number(bar->maximum()))
                .arg(placed ? "over panel" : "misplaced")
                .arg(window.btn_upload->isEnabled() ? "enabled" : "disabled");
  };

  FIRMWARE_UPLOAD(window);

  // Three chunks and a check for a.bin, two and a check for b.bin, one check for c.bin: eight
  // entries. Value and maximum begin anew with each file. The empty file needs a maximum of 1,
  // since a range of 0 to 0 would show as busy.
  QCOMPARE(seen, QStringList({"0/5000 over panel disabled", "2048/5000 over panel disabled",
                              "4096/5000 over panel disabled", "5000/5000 over panel disabled",
                              "0/2049 over panel disabled", "2048/2049 over panel disabled",
                              "2049/2049 over panel disabled",
                              // the empty file's closing check: an empty bar
                              "0/1 over panel disabled"}));
  QVERIFY(window.ProgressBar == nullptr);
  QVERIFY(window.stat1->findChildren<QProgressBar*>().isEmpty());
  QVERIFY(window.btn_upload->isEnabled());
  QCOMPARE(Shown(presenter), QStringList{kCompleted});
}

// While the upload runs the list stays as it was: Open and Delete are
// disabled, and neither a double-click nor F2 nor the Delete key changes a
// row. Everything comes back when the upload has ended.
void FirmwareUploadTest::fileListLockedDuringUpload() {
  AppDir dir;
  Files files;
  const QByteArray a = Pattern(5000, 1), b = Pattern(3000, 2);
  const QString late = files.Make(QStringLiteral("late.bin"), "late");
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = kSlowerThanASlice;
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  List(window, files.Make(QStringLiteral("a.bin"), a));
  List(window, files.Make(QStringLiteral("b.bin"), b));

  // At the first chunk the operator tries every way to change the list.
  QStringList during;
  box.onRequest = [&](const Request& request) {
    if (request.cmd != CMD_UPLOAD_TRAN || box.Requests(CMD_UPLOAD_TRAN).size() != 1) return;
    QTimer::singleShot(0, &window, [&] {
      QTreeWidget* list = window.lv_files;
      during << QStringLiteral("open %1 delete %2")
                    .arg(window.btn4->isEnabled())
                    .arg(window.btn5->isEnabled());
      list->setCurrentItem(list->topLevelItem(0));
      window.btn5Click();
      window.lv_filesDblClick();
      List(window, late);
      QTest::keyClick(list, Qt::Key_Delete);
      QTest::keyClick(list, Qt::Key_F2);
      during << QStringLiteral("rows %1 editing %2")
                    .arg(list->topLevelItemCount())
                    .arg(list->findChildren<QLineEdit*>().size());
    });
  };

  FIRMWARE_UPLOAD(window);

  QCOMPARE(during, QStringList({"open 0 delete 0", "rows 2 editing 0"}));
  QCOMPARE(Trace(box.requests), WholeFile("a.bin", a) + WholeFile("b.bin", b));
  QCOMPARE(Shown(presenter), QStringList{kCompleted});
  QVERIFY(window.btn4->isEnabled());
  QVERIFY(window.btn5->isEnabled());
  window.lv_files->setCurrentItem(window.lv_files->topLevelItem(0));
  Press(window.btn5);
  QCOMPARE(window.lv_files->topLevelItemCount(), 1);
}

void FirmwareUploadTest::anotherPageWorksBetweenChunks() {
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\nREMOTE=1\n");
  Files files;
  const QByteArray content = Pattern(8192);
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = kSlowerThanASlice;
  TMQTT reply{};
  qx740::PutFixedText(reply.appid, sizeof reply.appid, "from-the-box");
  // The reply is the whole structure as raw bytes, from its start to one past its end. It was
  // zeroed first, so all fields but appid are zero.
  box.Answer(CMD_MQTT_GET_PAR, 0,
             firmware_test::Bytes(reinterpret_cast<uint8_t*>(&reply),
                                  reinterpret_cast<uint8_t*>(&reply + 1)));
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  List(window, files.Make(QStringLiteral("fw.bin"), content));

  // After the first chunk the operator turns to "Remote printing" and queries.
  box.onRequest = [&](const Request& request) {
    if (request.cmd != CMD_UPLOAD_TRAN || box.Requests(CMD_UPLOAD_TRAN).size() != 1) return;
    QTimer::singleShot(0, &window, [&] {
      window.pgc1->setCurrentWidget(window.ts4);
      Press(window.btn_Query);
    });
  };

  FIRMWARE_UPLOAD(window);

  // The query ran whole between two chunks, and the file still went whole.
  QStringList trace = Trace(box.requests);
  const qsizetype query = trace.indexOf(QString::number(CMD_MQTT_GET_PAR));
  // A position above 0 rules out both a missing query (-1) and one ahead of the start.
  // QStringList::value gives an empty string beyond the end, so a query sent last fails the check
  // instead of reading outside the list.
  QVERIFY2(query > 0 && trace.value(query - 1).startsWith("tran") &&
               trace.value(query + 1).startsWith("tran"),
           qPrintable(trace.join(u'|')));
  // With the query taken out, the rest must equal an undisturbed upload, which shows that no chunk
  // was lost, repeated or moved.
  trace.removeAt(query);
  QCOMPARE(trace, WholeFile("fw.bin", content));
  QCOMPARE(window.edt_appid->text(), QStringLiteral("from-the-box"));
  QCOMPARE(Shown(presenter), QStringList{kCompleted});
}

// A click on another tab while a long upload runs is handled by the event
// loop while chunks are still to go: the window answers during the upload,
// not after it. (A link of about a millisecond per exchange makes the
// upload long; how long is not checked.)
void FirmwareUploadTest::tabClickedMidUploadOpensBeforeItEnds() {
  AppDir dir;
  Files files;
  const QByteArray content = Pattern(200 * kUploadChunkSize);
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = std::chrono::milliseconds(1);
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  List(window, files.Make(QStringLiteral("fw.bin"), content));
  QTabBar* tabs = window.pgc1->tabBar();
  const int target = window.pgc1->indexOf(window.ts2);
  // The target must differ from the current page, otherwise currentChanged would not fire and the
  // test would prove nothing.
  QVERIFY(target >= 0 && target != window.pgc1->currentIndex());

  // At the tenth chunk the operator clicks the tab; the click waits in the
  // event queue like any other.
  box.onRequest = [&](const Request& request) {
    if (request.cmd != CMD_UPLOAD_TRAN || box.Requests(CMD_UPLOAD_TRAN).size() != 10) return;
    QTimer::singleShot(0, tabs, [&] {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(target).center());
    });
  };
  bool runningWhenOpened = false;
  size_t chunksWhenOpened = 0;
  // Both values are taken inside the signal, at the moment the page opens. Read after
  // FIRMWARE_UPLOAD returns, they would describe a finished upload.
  connect(window.pgc1, &QTabWidget::currentChanged, this, [&](int index) {
    if (index != target) return;
    runningWhenOpened = firmware_test::UploadRunning(window);
    chunksWhenOpened = box.Requests(CMD_UPLOAD_TRAN).size();
  });

  FIRMWARE_UPLOAD(window);

  QCOMPARE(window.pgc1->currentIndex(), target);
  QVERIFY(runningWhenOpened);
  // The click is queued at chunk 10, so fewer is impossible; 200 would mean that the page opened
  // only after the last chunk had gone out.
  QVERIFY2(chunksWhenOpened >= 10 && chunksWhenOpened < 200,
           qPrintable(QStringLiteral("opened after %1 of 200 chunks").arg(chunksWhenOpened)));
  QCOMPARE(Trace(box.requests), WholeFile("fw.bin", content));
  QCOMPARE(Shown(presenter), QStringList{kCompleted});
}

void FirmwareUploadTest::closingWindowStopsAfterExchangeUnderWay() {
  AppDir dir;
  Files files;
  const QByteArray content = Pattern(10000);
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = kSlowerThanASlice;
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  List(window, files.Make(QStringLiteral("fw.bin"), content));
  box.onRequest = [&](const Request& request) {
    // The close is queued during the second chunk, so that chunk is still completed and the window
    // closes before a third can go out.
    if (request.cmd == CMD_UPLOAD_TRAN && box.Requests(CMD_UPLOAD_TRAN).size() == 2) {
      QTimer::singleShot(0, &window, [&] { window.close(); });
    }
  };

  FIRMWARE_UPLOAD(window);
  // The upload object may outlive the call for a moment, so its removal is awaited with the event
  // loop running.
  QTRY_VERIFY(window.findChildren<qx740::FirmwareUpload*>().isEmpty());

  // The first three lines are the start and two chunks. No closing check is sent, and unlike a
  // failed upload this one ends without the completion message.
  QCOMPARE(Trace(box.requests), WholeFile("fw.bin", content).mid(0, 3));
  QVERIFY(window.ProgressBar == nullptr);
  QVERIFY(window.btn_upload->isEnabled());
  QVERIFY(presenter.messages.isEmpty());
}

void FirmwareUploadTest::destroyingWindowMidUploadSendsNothingMore() {
  AppDir dir;
  Files files;
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = kSlowerThanASlice;
  qx740::RecordingPresenter presenter;
  // On the heap, because deleteLater will delete it. The QPointer turns null at that moment, which
  // is how the test learns that the window is gone.
  QPointer<Tmain> window = new Tmain;
  QVERIFY(firmware_test::ShowOnPage(*window, window->ts3));
  List(*window, files.Make(QStringLiteral("fw.bin"), Pattern(10000)));
  box.onRequest = [&](const Request& request) {
    if (request.cmd == CMD_UPLOAD_TRAN && box.Requests(CMD_UPLOAD_TRAN).size() == 2) {
      // Deletion waits for the event loop, so the window is not destroyed underneath the exchange
      // that called this hook.
      window->deleteLater();
    }
  };

  Press(window->btn_upload);
  QTRY_VERIFY(window.isNull());
  // Taken after the window has gone. The count must stay the same once the remaining events have
  // been processed, or something of the upload survived its window.
  const size_t sent = box.requests.size();
  // Whatever was pending for the upload went with the window.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();

  // 10000 bytes make four chunks of 2048 and one of 1808; with start and check that is seven
  // requests.
  QVERIFY2(sent < 7, "the whole upload (start, 5 chunks, check) went through");
  QCOMPARE(box.requests.size(), sent);
  QVERIFY(presenter.messages.isEmpty());
}

// A chunk that takes longer than the waiting window's look interval: the
// window answers the desktop meanwhile, and a close or a deletion it is
// asked for then waits until the chunk's exchange has returned. Nothing is
// sent after that chunk, and nothing of the upload is touched after it went.
void FirmwareUploadTest::windowGoneWhileChunkWaitsEndsAfterIt_data() {
  QTest::addColumn<bool>("destroy");
  QTest::newRow("closed") << false;
  QTest::newRow("deleted") << true;
}

void FirmwareUploadTest::windowGoneWhileChunkWaitsEndsAfterIt() {
  QFETCH(bool, destroy);
  AppDir dir;
  Files files;
  const QByteArray content = Pattern(10000);
  ScriptedBox box;
  box.AcceptAll();
  box.slowness = std::chrono::milliseconds(3 * 15);  // three looks of the waiting window
  qx740::RecordingPresenter presenter;
  QPointer<Tmain> window = new Tmain;
  QVERIFY(firmware_test::ShowOnPage(*window, window->ts3));
  List(*window, files.Make(QStringLiteral("fw.bin"), content));
  // Asked for while the second chunk is on its way, so handled while the
  // window waits for its exchange.
  bool stillRunningWhenClosed = false;
  box.onRequest = [&](const Request& request) {
    if (request.cmd != CMD_UPLOAD_TRAN || box.Requests(CMD_UPLOAD_TRAN).size() != 2) return;
    QTimer::singleShot(0, window, [&] {
      if (destroy) {
        window->deleteLater();
      } else {
        window->close();
        stillRunningWhenClosed = firmware_test::UploadRunning(*window);
      }
    });
  };

  Press(window->btn_upload);
  if (destroy) {
    QTRY_VERIFY(window.isNull());
  } else {
    QTRY_VERIFY(window->findChildren<qx740::FirmwareUpload*>().isEmpty());
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();

  QCOMPARE(Trace(box.requests), WholeFile("fw.bin", content).mid(0, 3));
  QVERIFY(presenter.messages.isEmpty());
  if (!destroy) {
    QVERIFY(stillRunningWhenClosed);  // the exchange under way was left to end
    QVERIFY(window->ProgressBar == nullptr);
    QVERIFY(window->btn_upload->isEnabled());
    delete window;
  }
}

// The limit counts encoded bytes, not characters: 28 letters and ".bin" make 32 and pass, 29 make
// 33 and fail. Ten of the three-byte characters take 30 bytes and pass, eleven take 33 and fail.
void FirmwareUploadTest::longNameIsRefusedBeforeAnythingIsSent_data() {
  QTest::addColumn<QString>("secondName");
  QTest::addColumn<bool>("refused");

  // UTF-8, the local 8-bit text here: each of these characters takes 3 bytes.
  const QString chinese = QStringLiteral("固件升级文件固件升级文件");
  QTest::newRow("32 bytes") << QString(28, u'n') + ".bin" << false;
  QTest::newRow("33 bytes") << QString(29, u'n') + ".bin" << true;
  QTest::newRow("10 characters in 30 bytes") << chinese.left(10) << false;
  QTest::newRow("11 characters in 33 bytes") << chinese.left(11) << true;
}

void FirmwareUploadTest::longNameIsRefusedBeforeAnythingIsSent() {
  QFETCH(QString, secondName);
  QFETCH(bool, refused);
  AppDir dir;
  Files files;
  const QByteArray first = Pattern(100, 1), second = Pattern(50, 2);
  ModelBox box;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  BarWatchingPresenter presenter(window);
  List(window, files.Make(QStringLiteral("first.bin"), first));
  List(window, files.Make(secondName, second));

  FIRMWARE_UPLOAD(window);

  if (refused) {
    // Refused before the upload starts: no bar, and nothing was transferred.
    QVERIFY(box.Requests().empty());
    QCOMPARE(Shown(presenter),
             QStringList({"P:Row 2: the file name is longer than 32 bytes.\nRename the row in "
                          "place: select it and press F2, or click its name once more."}));
    QCOMPARE(presenter.barShown, QList<bool>({false}));

    // Mended as the message says: F2 on the row, a shorter name, Enter.
    window.lv_files->setFocus();
    window.lv_files->setCurrentItem(window.lv_files->topLevelItem(1));
    QTest::keyClick(window.lv_files, Qt::Key_F2);
    QLineEdit* editor = window.lv_files->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("short.bin"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(window.lv_files->topLevelItem(1)->text(0), QStringLiteral("short.bin"));
    FIRMWARE_UPLOAD(window);
    QCOMPARE(Trace(box.Requests()), WholeFile("first.bin", first) + WholeFile("short.bin", second));
  } else {
    QCOMPARE(Trace(box.Requests()), WholeFile("first.bin", first) + WholeFile(secondName, second));
    QCOMPARE(box.Box().Firmware().Files().size(), size_t{2});
    QVERIFY(KeptBytes(box, 1) == second);
    // A name that fills the field has no terminating zero.
    const auto info = firmware_test::PayloadAs<TFileInfo>(box.Requests(CMD_UPLOAD_START)[1]);
    const QByteArray name = secondName.toLocal8Bit();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.filename), sizeof info.filename),
             name + QByteArray(static_cast<qsizetype>(sizeof info.filename) - name.size(), '\0'));
    QCOMPARE(Shown(presenter), QStringList{kCompleted});
  }
  QVERIFY(window.btn_upload->isEnabled());
  QVERIFY(window.ProgressBar == nullptr);
}

void FirmwareUploadTest::fileGoneAfterListingIsClosedAndEndsUpload() {
  AppDir dir;
  Files files;
  const QByteArray gone = Pattern(3000, 1);
  const QString path = files.Make(QStringLiteral("gone.bin"), gone);
  ScriptedBox box;
  box.AcceptAll();
  qx740::RecordingPresenter presenter;
  Tmain window;
  List(window, path);
  List(window, files.Make(QStringLiteral("next.bin"), Pattern(10, 2)));
  // Removed after listing, so the start request can still be built from the size and sum taken
  // earlier, and the failure shows up when the content is read.
  QVERIFY(QFile::remove(path));

  FIRMWARE_UPLOAD(window);

  // The box had accepted the start: the session is closed, then the upload ends.
  QCOMPARE(Trace(box.requests), QStringList({StartLine("gone.bin", gone), "crc"}));
  const QStringList shown = Shown(presenter);
  // Checked first, because the lines below index both messages.
  QCOMPARE(shown.size(), 2);
  // The message must name the full path and carry the system's own text for a missing file. That
  // text depends on the locale, so it is fetched here and not spelled out.
  QVERIFY2(shown[0].startsWith("3:") && shown[0].contains(path) &&
               shown[0].contains(QString::fromLocal8Bit(std::strerror(ENOENT))),
           qPrintable(shown[0]));
  QCOMPARE(shown[1], kCompleted);
  QVERIFY(window.btn_upload->isEnabled());
  QVERIFY(window.ProgressBar == nullptr);
}

void FirmwareUploadTest::fileChangedAfterListingSendsListedSumAndNewBytes() {
  AppDir dir;
  Files files;
  const QString path = files.Make(QStringLiteral("fw.bin"), "abc");
  ScriptedBox box;
  box.AcceptAll();
  qx740::RecordingPresenter presenter;
  Tmain window;
  List(window, path);
  const QByteArray now = Pattern(5000);
  // Writes the same path again, so the row still describes the three bytes "abc" while the disk
  // holds 5000 others.
  files.Make(QStringLiteral("fw.bin"), now);

  FIRMWARE_UPLOAD(window);

  // Size 3 and sum 294 come from the listing, whereas the chunks follow the file as it is now:
  // 2048 + 2048 + 904 = 5000.
  QCOMPARE(Trace(box.requests), QStringList({"start fw.bin 3 294", "tran 0+2048", "tran 2048+2048",
                                             "tran 4096+904", "crc"}));
  QVERIFY(firmware_test::ChunkBytes(box.requests) == now);
}

// Creates the application object that widgets need and runs the private slots, each with the rows
// of its _data partner. The moc include after it is required because a class with Q_OBJECT is
// declared in a source file.
QTEST_MAIN(FirmwareUploadTest)
#include "firmware_upload_test.moc"
