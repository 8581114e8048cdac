// The main window as it comes up: settings from config.ini, captions from
// the language file, the page it opens on, and nothing written.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "gui_test_support.h"
#include "shipped_captions.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;
using qx740::test::Captions;
using qx740::test::Lines;

// The tests make the window over a prepared directory and read its public fields; those that do
// not depend on visibility never show it.
class MainStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void opensWithDefaultsAndWritesNothing();
  void takesSettingsFromConfig_data();
  void takesSettingsFromConfig();
  void remoteTabFollowsRemoteKey_data();
  void remoteTabFollowsRemoteKey();
  void withoutCaptionsShowsNames_data();
  void withoutCaptionsShowsNames();
};

void MainStartupTest::opensWithDefaultsAndWritesNothing() {
  AppDir dir;
  // The listing is taken before the window exists, so a file created by its constructor would show
  // up in the later comparison.
  const QStringList before = dir.Entries();
  Tmain window;

  QCOMPARE(window.objectName(), QStringLiteral("main"));
  // Pages count from 0, so the window opens on the second tab and not on the device list.
  QCOMPARE(window.pgc1->currentIndex(), 1);
  QCOMPARE(window.Language, QStringLiteral("CHS"));
  QCOMPARE(window.edt_devsno->text(), QString());
  QCOMPARE(window.device_name, QStringLiteral("QX740"));
  QVERIFY(!window.pgc1->isTabVisible(3));
  QCOMPARE(window.size(), QSize(598, 368));
  QCOMPARE(window.font().pointSize(), 8);
  QVERIFY(window.tmr1->isActive());
  QCOMPARE(window.tmr1->interval(), 1000);
  QCOMPARE(QString::fromStdString(window.USB.VID), QStringLiteral("0525"));
  QCOMPARE(QString::fromStdString(window.USB.PID), QStringLiteral("a4a8"));

  // The shipped Chinese captions, title and messages.
  const auto& chinese = qx740::test::ChineseTexts();
  QCOMPARE(window.windowTitle(), chinese.title);
  QCOMPARE(Lines(Captions(&window)), Lines(chinese.captions));
  QCOMPARE(window.Message(QStringLiteral("M1")), chinese.networkSaved);

  // Nothing is created or changed at start, and a shown window is no different.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(dir.Entries(), before);
}

// The columns after config are the expected results; an expected value that the config does not
// set is the default, such as "QX740" for the name.
void MainStartupTest::takesSettingsFromConfig_data() {
  QTest::addColumn<QByteArray>("config");
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("deviceSn");
  QTest::addColumn<QString>("deviceName");

  QTest::newRow("english with serial and name")
      << QByteArray("[SYSTEM]\nLANGUAGE=ENG\nMQTT_ID=SN-000417\nDISPLAY_NAME=Lobby printer\n")
      << "ENG"
      << "SN-000417"
      << "Lobby printer";
  // Section and key names match in any letter case, while the values come through as written.
  QTest::newRow("names in any letter case")
      << QByteArray("[system]\nLanguage=ENG\nmqtt_id=abc\ndisplay_name=Box\n") << "ENG"
      << "abc"
      << "Box";
  // The serial holds characters outside ASCII, and the name falls back to its default because
  // DISPLAY_NAME is absent.
  QTest::newRow("chinese named explicitly")
      << QByteArray("[SYSTEM]\nLANGUAGE=CHS\nMQTT_ID=设备-7\n") << "CHS"
      << "设备-7"
      << "QX740";
  // All three keys are present but under [OTHER], so language, serial and name must stay at their
  // defaults.
  QTest::newRow("keys in another section do not count")
      << QByteArray("[OTHER]\nLANGUAGE=ENG\nMQTT_ID=x\nDISPLAY_NAME=y\n") << "CHS"
      << ""
      << "QX740";
}

void MainStartupTest::takesSettingsFromConfig() {
  QFETCH(QByteArray, config);
  QFETCH(QString, language);
  QFETCH(QString, deviceSn);
  QFETCH(QString, deviceName);
  AppDir dir;
  dir.WriteConfig(config);

  Tmain window;

  QCOMPARE(window.Language, language);
  QCOMPARE(window.edt_devsno->text(), deviceSn);
  QCOMPARE(window.device_name, deviceName);
  QCOMPARE(Lines(Captions(&window)), Lines(qx740::test::ShippedTextsOf(language).captions));
  QCOMPARE(window.windowTitle(), qx740::test::ShippedTextsOf(language).title);
  QCOMPARE(window.pgc1->currentIndex(), 1);
  // Compares the bytes, so even a rewrite with equal settings but other spacing or line ends would
  // fail.
  QCOMPARE(dir.ReadFile(QStringLiteral("config.ini")), config);
}

// The tab shows for a number other than zero, also a negative or a hexadecimal one: 0x10 is 16.
// Zero, an empty value and a word such as "yes" leave it hidden.
void MainStartupTest::remoteTabFollowsRemoteKey_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<bool>("shown");
  QTest::newRow("1") << QByteArray("1") << true;
  QTest::newRow("0x10") << QByteArray("0x10") << true;
  QTest::newRow("-1") << QByteArray("-1") << true;
  QTest::newRow("0") << QByteArray("0") << false;
  QTest::newRow("empty") << QByteArray("") << false;
  QTest::newRow("yes") << QByteArray("yes") << false;
}

void MainStartupTest::remoteTabFollowsRemoteKey() {
  QFETCH(QByteArray, value);
  QFETCH(bool, shown);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\nREMOTE=" + value + "\n");

  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QCOMPARE(window.pgc1->isTabVisible(3), shown);
  // The start page stays the same whether or not the fourth tab is visible; the next line ties
  // index 1 to ts2.
  QCOMPARE(window.pgc1->currentIndex(), 1);
  QCOMPARE(window.pgc1->currentWidget(), window.ts2);
}

// The first row has a language file but no section for DEU; the second has no language file and
// keeps the default language.
void MainStartupTest::withoutCaptionsShowsNames_data() {
  QTest::addColumn<bool>("languageFile");
  QTest::addColumn<QByteArray>("config");
  QTest::newRow("language without a section") << true << QByteArray("[SYSTEM]\nLANGUAGE=DEU\n");
  QTest::newRow("no language file") << false << QByteArray();
}

void MainStartupTest::withoutCaptionsShowsNames() {
  QFETCH(bool, languageFile);
  QFETCH(QByteArray, config);
  AppDir dir(languageFile);
  // An empty config column means that no config.ini is written, which is a different case from an
  // empty file.
  if (!config.isEmpty()) dir.WriteConfig(config);

  Tmain window;

  QCOMPARE(window.windowTitle(), QStringLiteral("main"));
  const auto captions = Captions(&window);
  // The names are compared with the full set of keys first, because the loop below would also pass
  // on an empty or incomplete list.
  QCOMPARE(qx740::test::Names(captions), qx740::test::ControlKeys(QStringLiteral("ENG")));
  for (const auto& [name, caption] : captions) {
    QCOMPARE(caption, name);
  }
  // The combo box falls back in the same way: its single entry is the control's own name.
  QCOMPARE(window.cbb_cfgfile->count(), 1);
  QCOMPARE(window.cbb_cfgfile->currentText(), QStringLiteral("cbb_cfgfile"));
  // A message has no control whose name could stand in, so a missing one gives an empty text.
  QCOMPARE(window.Message(QStringLiteral("M1")), QString());
  QCOMPARE(window.pgc1->currentIndex(), 1);
}

QTEST_MAIN(MainStartupTest)
#include "main_startup_test.moc"
