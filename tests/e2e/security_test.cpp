// What comes from a box or the network is shown, never interpreted: texts
// that look like markup or format strings appear literally in the message
// boxes, the device list and the wizard, and on qx740ctl's output. Secrets
// (the WiFi password, the app key) reach the box and its simulator's
// private state file, and nothing else: not the log pane, not standard
// output or error, not qx740ctl --verbose, not the files beside the tool.
// Virtual boxes count only in a directory that is the user's alone.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "discovery/announcement_listener.h"
#include "e2e/cli_run.h"
#include "e2e/output_capture.h"
#include "e2e/sim_process.h"
#include "e2e/window_sim_fixture.h"
#include "gui/gui_test_support.h"
#include "protocol/link.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::e2e::CliResult;
using qx740::e2e::OutputCapture;
using qx740::e2e::ReadWholeFile;
using qx740::e2e::RunCli;
using qx740::e2e::SimProcess;
using qx740::e2e::ToStd;
using qx740::e2e::WindowSimRig;
using qx740::test::AppDir;

namespace {

// Generous: bounds a test that went wrong, never measures anything.
constexpr int kWaitMs = 30'000;

// Random-looking, so that any five bytes of them in a row are a leak.
const std::string kPassword = "pw7Qx9Zr2Kf4Lm";
const std::string kAppKey = "ak3Vt8Nw6Hs1Pd";
constexpr size_t kLeakBytes = 5;

// The window as the program runs it, listening on a port of its own, with a
// simulator of its own.
class Rig : public WindowSimRig {
 public:
  explicit Rig(QStringList simArgs, bool announce = false)
      : WindowSimRig(std::move(simArgs), announce) {}
};

// What the real message box showed: its text and how it read it.
struct ShownBox {
  QString text;
  Qt::TextFormat format = Qt::AutoText;
};

// Runs action, during which one real message box is expected; notes it and
// closes it.
std::vector<ShownBox> RealBoxesDuring(const std::function<void()>& action) {
  std::vector<ShownBox> shown;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      shown.push_back({box->text(), box->textFormat()});
      box->done(QMessageBox::Ok);
    }
  });
  closer.start();
  action();
  return shown;
}

// The bytes of every hex dump row ("  0000: aa 55 ** ..."), in order; a
// masked byte becomes -1, so that nothing can match across it.
std::vector<int> DumpedBytes(const std::string& text) {
  std::vector<int> bytes;
  static const QRegularExpression row(
      QStringLiteral("^  [0-9a-f]{4}:((?: (?:[0-9a-f]{2}|\\*\\*))+)$"));
  for (const QString& line : QString::fromStdString(text).split(u'\n')) {
    const QRegularExpressionMatch match = row.match(line);
    if (!match.hasMatch()) continue;
    for (const QString& cell : match.captured(1).split(u' ', Qt::SkipEmptyParts))
      bytes.push_back(cell == QLatin1String("**") ? -1 : cell.toInt(nullptr, 16));
  }
  return bytes;
}

// Whether any kLeakBytes bytes of secret in a row appear in text, as text
// or as the bytes of a hex dump.
bool Reveals(const std::string& text, const std::string& secret) {
  const std::vector<int> dumped = DumpedBytes(text);
  for (size_t at = 0; at + kLeakBytes <= secret.size(); ++at) {
    const std::string piece = secret.substr(at, kLeakBytes);
    if (text.find(piece) != std::string::npos) return true;
    const std::vector<int> wanted(piece.begin(), piece.end());
    if (std::search(dumped.begin(), dumped.end(), wanted.begin(), wanted.end()) != dumped.end())
      return true;
  }
  return false;
}

// Every regular file under dir, but the ones named in except.
QStringList FilesUnder(const QString& dir, const QStringList& except = {}) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    if (!except.contains(QFileInfo(file).absoluteFilePath())) files << file;
  }
  return files;
}

std::string WriteApList(const QString& dir, const QString& ssid) {
  const std::string path = QDir(dir).filePath(QStringLiteral("ap-list.txt")).toStdString();
  std::ofstream(path, std::ios::binary)
      << "BSSID\tCH\tSIGNAL\tENC\tSSID\n"
      << "a4:2b:b0:5c:10:01\t6\t-41\tWPA2-PSK\t" << ssid.toStdString() << "\n";
  return path;
}

}  // namespace

class SecurityTest : public QObject {
  Q_OBJECT

 private slots:
  void boxTextsShowLiterallyInTheWindow_data();
  void boxTextsShowLiterallyInTheWindow();
  void boxTextsPrintLiterallyFromQx740ctl_data();
  void boxTextsPrintLiterallyFromQx740ctl();
  void terminalControlsFromTheBoxNeverReachTheTerminal_data();
  void terminalControlsFromTheBoxNeverReachTheTerminal();
  void secretsReachOnlyTheBox();
  void qx740ctlNeverShowsSecrets_data();
  void qx740ctlNeverShowsSecrets();
  void virtualBoxesOnlyInTheUsersOwnDirectory_data();
  void virtualBoxesOnlyInTheUsersOwnDirectory();

 private:
  void AddHostileTexts();
};

void SecurityTest::AddHostileTexts() {
  QTest::addColumn<QString>("text");
  QTest::newRow("markup") << QStringLiteral("<b>bold</b><img src=x>");
  QTest::newRow("format directives") << QStringLiteral("%s%n%x%p%1%2%%");
  QTest::newRow("entities and link") << QStringLiteral("&lt;i&gt; <a href=\"x\">&amp;</a>");
}

void SecurityTest::boxTextsShowLiterallyInTheWindow_data() {
  AddHostileTexts();
}

// The box's version text, its printer's description and an access point's
// name from its scan, each in turn hostile: the real message boxes read them
// as plain text, the device list shows the announced version as it came,
// and the wizard lists the network under its literal name.
void SecurityTest::boxTextsShowLiterallyInTheWindow() {
  QFETCH(QString, text);
  AppDir dir;
  dir.UseEnglish();
  QTemporaryDir scratch;
  const std::string apList = WriteApList(scratch.path(), text);
  Rig rig({"--version-text", text, "--printer", text + QStringLiteral(";CLS:PRINTER;"), "--ap-list",
           QString::fromStdString(apList)},
          /*announce=*/true);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  Tmain& window = rig.window();

  const std::vector<ShownBox> shown = RealBoxesDuring([&] {
    QTest::mouseClick(window.btn6, Qt::LeftButton);
    QTest::mouseClick(window.btn_next1, Qt::LeftButton);
  });
  QCOMPARE(shown.size(), size_t{2});
  QCOMPARE(shown[0].text, text);
  QCOMPARE(shown[1].text, text + QStringLiteral(";CLS:PRINTER;"));
  for (const ShownBox& box : shown)
    QCOMPARE(box.format, Qt::PlainText);

  // The announced version: a plain cell of Qt's own item delegate, which
  // draws the text as it is.
  QTRY_COMPARE_WITH_TIMEOUT(window.lv_device->topLevelItemCount(), 1, kWaitMs);
  QCOMPARE(window.lv_device->topLevelItem(0)->text(2), text);
  QCOMPARE(typeid(*window.lv_device->itemDelegate()), typeid(QStyledItemDelegate));

  Twifi_wizard wizard(&window);
  wizard.show();
  QTest::mouseClick(wizard.btn10, Qt::LeftButton);
  wizard.cbb_wifi_ap_list->hidePopup();
  QCOMPARE(wizard.cbb_wifi_ap_list->count(), 1);
  QCOMPARE(wizard.cbb_wifi_ap_list->itemText(0), text);
  wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  QTest::mouseClick(wizard.btn4, Qt::LeftButton);
  QCOMPARE(wizard.edt_ssid->text(), text);
  // The scan's lines, shown on a click of the label.
  const std::vector<ShownBox> lines =
      RealBoxesDuring([&] { QTest::mouseClick(wizard.lbl3, Qt::LeftButton); });
  QCOMPARE(lines.size(), size_t{1});
  QVERIFY2(lines[0].text.contains(text), qPrintable(lines[0].text));
  QCOMPARE(lines[0].format, Qt::PlainText);
}

void SecurityTest::boxTextsPrintLiterallyFromQx740ctl_data() {
  AddHostileTexts();
}

void SecurityTest::boxTextsPrintLiterallyFromQx740ctl() {
  QFETCH(QString, text);
  SimProcess sim({"--no-announce", "--version-text", text.toStdString()});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"version"};
    if (json) args.insert(args.begin(), "--json");
    const CliResult run = RunCli(sim.RuntimeDir(), args);
    QCOMPARE(run.exitCode, 0);
    if (json) {
      const auto out = nlohmann::json::parse(run.out, nullptr, false);
      QVERIFY2(out.is_object(), run.out.c_str());
      QCOMPARE(QString::fromStdString(out.value("version", std::string())), text);
    } else {
      QCOMPARE(QString::fromStdString(run.out).trimmed(), text);
    }
  }
}

void SecurityTest::terminalControlsFromTheBoxNeverReachTheTerminal_data() {
  QTest::addColumn<QStringList>("args");
  for (const bool json : {false, true}) {
    const QStringList prefix = json ? QStringList{"--json"} : QStringList{};
    const char* suffix = json ? ", json" : "";
    QTest::newRow(qPrintable(QStringLiteral("version%1").arg(QLatin1String(suffix))))
        << prefix + QStringList{"version"};
    QTest::newRow(qPrintable(QStringLiteral("printer%1").arg(QLatin1String(suffix))))
        << prefix + QStringList{"printer"};
    QTest::newRow(qPrintable(QStringLiteral("discover%1").arg(QLatin1String(suffix))))
        << prefix + QStringList{"discover", "--seconds", "1"};
  }
}

// A box's texts (over USB and in its announcements) with terminal control
// sequences and bytes that are not UTF-8: qx740ctl prints what can be
// shown and never a control byte, so the box cannot retitle, clear or
// recolour the operator's terminal; its JSON stays valid.
void SecurityTest::terminalControlsFromTheBoxNeverReachTheTerminal() {
  QFETCH(QStringList, args);
  const std::string hostile = "\x1b]0;pwned\x07\x1b[2J\rX\xff\xfe";
  quint16 port = 0;
  {
    QUdpSocket probe;  // a free port for the announcements
    QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
    port = probe.localPort();
  }
  const bool discover = args.contains(QStringLiteral("discover"));
  std::vector<std::string> simArgs = {"--version-text", hostile, "--printer",
                                      hostile + ";CLS:PRINTER;"};
  if (discover) {
    simArgs.insert(simArgs.end(), {"--announce-to", "127.0.0.1:" + std::to_string(port),
                                   "--interval", "100", "--mac-base", "02:00:00:00:1b:1b"});
  } else {
    simArgs.push_back("--no-announce");
  }
  SimProcess sim(simArgs);
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  std::vector<std::string> run = ToStd(args);
  if (discover) run.insert(run.end(), {"--port", std::to_string(port)});

  const CliResult result = RunCli(sim.RuntimeDir(), run);
  QVERIFY2(result.exitCode == 0, result.err.c_str());
  for (const std::string* out : {&result.out, &result.err}) {
    for (const char c : *out) {
      const auto byte = static_cast<unsigned char>(c);
      QVERIFY2(byte >= 0x20 || c == '\n' || c == '\t', qPrintable(QString::number(byte, 16)));
      QVERIFY(byte != 0x7F);
    }
  }
  if (args.contains(QStringLiteral("--json"))) {
    const auto parsed = nlohmann::json::parse(result.out, nullptr, /*allow_exceptions=*/false);
    QVERIFY2(!parsed.is_discarded(), result.out.c_str());
    QVERIFY2(parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).find("pwned") !=
                 std::string::npos,
             result.out.c_str());
  } else {
    QVERIFY2(result.out.find("pwned") != std::string::npos, result.out.c_str());
  }
}

// The window's remote-printing Apply and Query and the wizard's join carry
// the app key and the password to the box; afterwards they are found in the
// simulator's private state file and nowhere else that this run wrote.
void SecurityTest::secretsReachOnlyTheBox() {
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\nLANGUAGE=ENG\nREMOTE=1\n");
  Rig rig({"--verbose"});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  Tmain& window = rig.window();
  qx740::RecordingPresenter presenter;
  OutputCapture output;
  QVERIFY(output.Active());

  window.edt_appid->setText(QStringLiteral("security-app"));
  window.edt_appkey->setText(QString::fromStdString(kAppKey));
  window.mmo_ServerURL->setPlainText(QStringLiteral("mqtts://broker.example:8883"));
  window.edt_devsno->setText(QStringLiteral("SN-SECURITY"));
  QTest::mouseClick(window.btn_SetPar, Qt::LeftButton);
  window.edt_appkey->clear();
  QTest::mouseClick(window.btn_Query, Qt::LeftButton);
  QCOMPARE(window.edt_appkey->text(), QString::fromStdString(kAppKey));

  {
    Twifi_wizard wizard(&window);
    wizard.show();
    QTest::mouseClick(wizard.btn10, Qt::LeftButton);
    wizard.cbb_wifi_ap_list->hidePopup();
    wizard.cbb_wifi_ap_list->setCurrentIndex(0);
    QTest::mouseClick(wizard.btn4, Qt::LeftButton);
    QTest::keyClicks(wizard.edt_password, QString::fromStdString(kPassword));
    QTest::mouseClick(wizard.btn6, Qt::LeftButton);
    QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  }
  // Each exchange went through: the log pane has something to show.
  window.PutMsg(QStringLiteral("end of the run"));
  const std::string written = output.Stop();

  QVERIFY(SimProcess::WaitFor([&] {
    return rig.sim().Box()["wifi_network"]["password"] == kPassword &&
           rig.sim().Box()["mqtt"]["mqtt.ini"]["appkey"] == kAppKey;
  }));
  struct stat st {};
  QCOMPARE(stat(rig.sim().StateFile().c_str(), &st), 0);
  QCOMPARE(st.st_mode & 0777, 0600u);

  QVERIFY(!presenter.messages.isEmpty());
  for (const std::string& secret : {kPassword, kAppKey}) {
    const QString qsecret = QString::fromStdString(secret);
    QVERIFY2(!Reveals(written, secret), "this program's stdout or stderr");
    QVERIFY2(!window.mmo1->toPlainText().contains(qsecret), "the log pane");
    for (const QString& text : presenter.Texts())
      QVERIFY2(!text.contains(qsecret), qPrintable(text));
    QVERIFY2(!Reveals(rig.sim().ErrorOutput(), secret), "the simulator's --verbose stderr");
    for (const std::string& line : rig.sim().Banner())
      QVERIFY(!Reveals(line, secret));
    // The files beside the tool (config.ini among them) and the simulator's
    // directory, but its state file.
    QStringList files = FilesUnder(dir.Path());
    files +=
        FilesUnder(QString::fromStdString(rig.sim().RuntimeDir()),
                   {QFileInfo(QString::fromStdString(rig.sim().StateFile())).absoluteFilePath()});
    QVERIFY(files.contains(dir.FilePath(QStringLiteral("config.ini"))));
    for (const QString& file : files)
      QVERIFY2(!Reveals(ReadWholeFile(file.toStdString()), secret), qPrintable(file));
  }
  QCOMPARE(dir.ConfigValue(QStringLiteral("MQTT_ID")), QStringLiteral("SN-SECURITY"));
}

void SecurityTest::qx740ctlNeverShowsSecrets_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("secret");
  const QString password = QString::fromStdString(kPassword);
  const QString key = QString::fromStdString(kAppKey);
  const QStringList mqttSet{
      "mqtt", "set", "--app-id", "ctl-app", "--server-url", "mqtt://ctl.example", "--sn", "SN-CTL"};
  QTest::newRow("wifi join") << QStringList{"wifi", "join", "CtlNet"} << password << password;
  QTest::newRow("wifi join, json")
      << QStringList{"--json", "wifi", "join", "CtlNet"} << password << password;
  QTest::newRow("mqtt set") << mqttSet << key << key;
  QTest::newRow("mqtt set, json") << QStringList{"--json"} + mqttSet << key << key;
  // The box's reply carries the key back.
  QTest::newRow("mqtt get") << QStringList{"mqtt", "get"} << QString() << key;
  QTest::newRow("mqtt get, json") << QStringList{"--json", "mqtt", "get"} << QString() << key;
}

// With --verbose every frame is dumped: the secrets' bytes are masked there,
// and neither the output nor any file of the run holds them.
void SecurityTest::qx740ctlNeverShowsSecrets() {
  QFETCH(QStringList, args);
  QFETCH(QString, input);
  QFETCH(QString, secret);
  SimProcess sim({"--no-announce"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  // The box holds the key already, for the query to bring it back.
  const CliResult seed =
      RunCli(sim.RuntimeDir(),
             {"mqtt", "set", "--app-id", "seed", "--server-url", "mqtt://seed", "--sn", "SN-SEED"},
             kAppKey + "\n");
  QCOMPARE(seed.exitCode, 0);

  std::vector<std::string> full = {"-vv"};  // every frame, the most a run shows
  for (const std::string& arg : ToStd(args))
    full.push_back(arg);
  const CliResult run = RunCli(sim.RuntimeDir(), full, input.toStdString() + "\n");
  QVERIFY2(run.exitCode == 0, run.err.c_str());

  const std::string wanted = secret.toStdString();
  QVERIFY2(!Reveals(run.err, wanted), run.err.c_str());
  QVERIFY2(!Reveals(run.out, wanted), run.out.c_str());
  // The dump is there, with its masked bytes.
  QVERIFY2(DumpedBytes(run.err).size() > 16, run.err.c_str());
  QVERIFY2(run.err.find("**") != std::string::npos, run.err.c_str());
  // It did reach the box.
  const bool wifi = args.contains(QStringLiteral("wifi"));
  QVERIFY(SimProcess::WaitFor([&] {
    const auto box = sim.Box();
    return wifi ? box["wifi_network"]["password"] == wanted
                : box["mqtt"]["mqtt.ini"]["appkey"] == wanted;
  }));
  for (const QString& file :
       FilesUnder(QString::fromStdString(sim.RuntimeDir()),
                  {QFileInfo(QString::fromStdString(sim.StateFile())).absoluteFilePath()})) {
    QVERIFY2(!Reveals(ReadWholeFile(file.toStdString()), wanted), qPrintable(file));
  }
}

void SecurityTest::virtualBoxesOnlyInTheUsersOwnDirectory_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("foreign");
  QTest::addColumn<QString>("reason");
  QTest::newRow("writable by its group") << 0770 << false << "writable by group or others";
  QTest::newRow("writable by others") << 0707 << false << "writable by group or others";
  QTest::newRow("belongs to another user") << 0700 << true << "belongs to another user";
}

// A box directory that someone else could add sockets to is ignored, so that
// nobody can plant a box there and collect the settings sent to it. The
// window says so once in its log, the command-line tool finds no box, and
// the box hears nothing.
void SecurityTest::virtualBoxesOnlyInTheUsersOwnDirectory() {
  QFETCH(int, mode);
  QFETCH(bool, foreign);
  QFETCH(QString, reason);
  if (foreign && geteuid() != 0) QSKIP("giving the directory to another user needs root");
  AppDir dir;
  dir.UseEnglish();
  Rig rig({});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  const std::string boxes = rig.sim().BoxDirectory();
  QVERIFY(rig.Tick());  // found while the directory is sound
  QVERIFY(chmod(boxes.c_str(), static_cast<mode_t>(mode)) == 0);
  if (foreign) QVERIFY(chown(boxes.c_str(), 65534, 65534) == 0);
  const auto restore = qScopeGuard([&] {
    if (foreign && chown(boxes.c_str(), getuid(), getgid()) != 0)
      qWarning("cannot give %s back", boxes.c_str());
    chmod(boxes.c_str(), 0700);
  });
  qx740::RecordingPresenter presenter;

  for (int tick = 0; tick < 3; ++tick)
    QVERIFY(!rig.Tick());
  const QStringList log = rig.window().mmo1->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  QCOMPARE(log.size(), 1);
  QVERIFY2(log[0].contains(QString::fromStdString(boxes).chopped(1)) && log[0].contains(reason),
           qPrintable(log[0]));
  QTest::mouseClick(rig.window().btn6, Qt::LeftButton);
  QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("get device info fail")});

  const CliResult list = RunCli(rig.sim().RuntimeDir(), {"--json", "list"});
  const auto listed = nlohmann::json::parse(list.out, nullptr, false);
  QVERIFY2(list.out.find(rig.sim().SocketPath()) == std::string::npos, list.out.c_str());
  QVERIFY2(!listed.is_discarded(), list.out.c_str());
  const CliResult version = RunCli(rig.sim().RuntimeDir(), {"version"});
  QCOMPARE(version.exitCode, 3);

  const auto requests = rig.sim().Box()["requests"];
  QVERIFY2(requests.is_object() && requests.empty(), requests.dump().c_str());
}

QTEST_MAIN(SecurityTest)
#include "security_test.moc"
