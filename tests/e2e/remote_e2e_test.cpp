// The "Remote printing" page against qx740-sim, through the window's own USB
// link: each configuration file keeps its own parameters in the box, Query
// brings back what Apply sent (the server URL's line breaks travel as CR
// LF), and the device serial number outlives the window through config.ini.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "e2e/cli_run.h"
#include "e2e/sim_process.h"
#include "gui/gui_test_support.h"
#include "gui/key_typing.h"
#include "protocol/link.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::e2e::SimProcess;
using qx740::test::AppDir;
using qx740::test::RetypeKeys;

namespace {

struct Parameters {
  QString appid, appkey, serverURL, devsno;
};

void Choose(Tmain& window, const QString& cfgfile) {
  RetypeKeys(window.cbb_cfgfile->lineEdit(), cfgfile);
}

void Fill(Tmain& window, const Parameters& p) {
  RetypeKeys(window.edt_appid, p.appid);
  RetypeKeys(window.edt_appkey, p.appkey);
  RetypeKeys(window.mmo_ServerURL, p.serverURL);
  RetypeKeys(window.edt_devsno, p.devsno);
}

Parameters Showing(const Tmain& window) {
  return {window.edt_appid->text(), window.edt_appkey->text(), window.mmo_ServerURL->toPlainText(),
          window.edt_devsno->text()};
}

QStringList Lines(const Parameters& p) {
  return {p.appid, p.appkey, p.serverURL, p.devsno};
}

QStringList Lines(const nlohmann::json& kept) {
  const auto text = [&](const char* key) {
    return kept.is_object() && kept.contains(key)
               ? QString::fromStdString(kept[key].get<std::string>())
               : QStringLiteral("<missing>");
  };
  return {text("appid"), text("appkey"), text("serverURL"), text("devsno")};
}

std::unique_ptr<Tmain> OpenWindow() {
  auto window = std::make_unique<Tmain>();
  qx740::SetCommandLink(window.get());
  return window;
}

}  // namespace

class RemoteE2eTest : public QObject {
  Q_OBJECT

 private slots:
  // Windows listen for announcements on a port of their own.
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void eachConfigFileKeepsItsOwnParameters();
  void aUrlLineBreakReachesTheBoxAlikeFromEveryFrontEnd();
};

void RemoteE2eTest::eachConfigFileKeepsItsOwnParameters() {
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nREMOTE=1\r\n");
  SimProcess sim({"--no-announce"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  sim.UseForThisProcess();
  const QString mqtt = QStringLiteral("mqtt.ini"), config = QStringLiteral("config.ini");
  const Parameters forMqtt{"app-mqtt", "key-mqtt-1", "tcp://broker.example:1883", "SN-MQTT-01"};
  const Parameters forConfig{QStringLiteral("应用-2"), "key-config-2",
                             "ssl://other.example:8883\n/path", "SN-CFG-02"};
  qx740::RecordingPresenter presenter;
  const QString saved =
      QStringLiteral("0:") +
      qx740::test::SectionValues(qx740::test::kShippedLanguageFile, "CHS").at(QStringLiteral("M2"));
  const auto shown = [&] {
    QStringList lines;
    for (const auto& m : presenter.messages)
      lines << QString::number(m.kind) + u':' + m.text;
    return lines;
  };

  {
    auto window = OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->USB.isFindPrint, 10000);
    window->pgc1->setCurrentWidget(window->ts4);

    Choose(*window, mqtt);
    Fill(*window, forMqtt);
    QTest::mouseClick(window->btn_SetPar, Qt::LeftButton);
    Choose(*window, config);
    Fill(*window, forConfig);
    QTest::mouseClick(window->btn_SetPar, Qt::LeftButton);
    QCOMPARE(shown(), QStringList({saved, saved}));

    // Query shows what the box keeps for the chosen file, and only that.
    Fill(*window, {"", "", "", ""});
    Choose(*window, mqtt);
    QTest::mouseClick(window->btn_Query, Qt::LeftButton);
    QCOMPARE(Lines(Showing(*window)), Lines(forMqtt));
    Choose(*window, config);
    QTest::mouseClick(window->btn_Query, Qt::LeftButton);
    QCOMPARE(Lines(Showing(*window)), Lines(forConfig));
    QCOMPARE(window->cbb_cfgfile->currentText(), config);
    QCOMPARE(shown(), QStringList({saved, saved}));

    QVERIFY(SimProcess::WaitFor([&] { return sim.Box()["mqtt"].size() == 2; }));
    const auto kept = sim.Box()["mqtt"];
    QCOMPARE(Lines(kept[mqtt.toStdString()]), Lines(forMqtt));
    // The memo's line break reaches the box as CR LF.
    Parameters keptForConfig = forConfig;
    keptForConfig.serverURL = QStringLiteral("ssl://other.example:8883\r\n/path");
    QCOMPARE(Lines(kept[config.toStdString()]), Lines(keptForConfig));
    qx740::SetCommandLink(nullptr);
  }

  // The next start of the tool shows the serial number last applied.
  auto next = OpenWindow();
  QCOMPARE(next->edt_devsno->text(), forConfig.devsno);
  QCOMPARE(dir.ConfigValue(QStringLiteral("MQTT_ID")), forConfig.devsno);
  qx740::SetCommandLink(nullptr);
}

// The window, qx740ctl mqtt set and apply each send the same server URL
// with a line break, each to a configuration file of its own: the box holds
// the same bytes for all three.
void RemoteE2eTest::aUrlLineBreakReachesTheBoxAlikeFromEveryFrontEnd() {
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nREMOTE=1\r\n");
  SimProcess sim({"--no-announce"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  sim.UseForThisProcess();
  qx740::RecordingPresenter presenter;
  {
    auto window = OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->USB.isFindPrint, 10000);
    window->pgc1->setCurrentWidget(window->ts4);
    Choose(*window, QStringLiteral("window.ini"));
    Fill(*window, {"a", "k", "mqtt://h\nport=1", "s"});
    QTest::mouseClick(window->btn_SetPar, Qt::LeftButton);
    qx740::SetCommandLink(nullptr);
  }

  const qx740::e2e::CliResult set =
      qx740::e2e::RunCli(sim.RuntimeDir(),
                         {"mqtt", "set", "--cfgfile", "cli.ini", "--app-id", "a", "--server-url",
                          "mqtt://h\nport=1", "--sn", "s"},
                         "k\n");
  QVERIFY2(set.exitCode == 0, set.err.c_str());

  // A profile writes the line break out as backslash, n.
  const std::string profile = dir.Path().toStdString() + "/profile.ini";
  const std::string secrets = dir.Path().toStdString() + "/secrets.ini";
  std::ofstream(profile) << "[remote]\ncfgfile = apply.ini\napp_id = a\n"
                            "server_url = mqtt://h\\nport=1\ndevice_sn = s\n";
  std::ofstream(secrets) << "app_key = k\n";
  std::filesystem::permissions(
      secrets, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const qx740::e2e::CliResult apply =
      qx740::e2e::RunCli(sim.RuntimeDir(), {"apply", profile, "--secrets", secrets, "--ledger",
                                            dir.Path().toStdString() + "/ledger.db"});
  QVERIFY2(apply.exitCode == 0, (apply.out + apply.err).c_str());

  const auto kept = sim.Box()["mqtt"];
  const QStringList expected = {"a", "k", QStringLiteral("mqtt://h\r\nport=1"), "s"};
  for (const char* file : {"window.ini", "cli.ini", "apply.ini"})
    QCOMPARE(Lines(kept[file]), expected);
}

QTEST_MAIN(RemoteE2eTest)
#include "remote_e2e_test.moc"
