// config.ini as an operator edits it by hand or copies it from a Windows
// PC: values in quotation marks and lines that end in CR alone. The window
// reads it as Windows does, and the language switch writes it back in its
// own line-end style.

#include <QLabel>
#include <QLineEdit>
#include <QStringEncoder>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "tests/common/utf16.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

namespace {

using qx740::test::Utf16LeWithMark;

}  // namespace

class HandEditedConfigTest : public QObject {
  Q_OBJECT

 private slots:
  void readAsWindowsReadsIt_data();
  void readAsWindowsReadsIt();
};

void HandEditedConfigTest::readAsWindowsReadsIt_data() {
  QTest::addColumn<QByteArray>("config");
  QTest::addColumn<QString>("lineEnd");
  const QString settings = QStringLiteral(
      "[SYSTEM]\nLANGUAGE=\"ENG\"\nREMOTE=\"1\"\nDISPLAY_NAME=\"Front desk\"\n"
      "MQTT_ID='SN 42'\n");
  QTest::newRow("quoted values") << settings.toLocal8Bit() << "\n";
  const QString crOnly = QString(settings).replace(u'\n', u'\r');
  QTest::newRow("quoted values, CR line ends") << crOnly.toLocal8Bit() << "\r";
  QTest::newRow("quoted values, CR line ends, UTF-16") << Utf16LeWithMark(crOnly) << "\r";
}

void HandEditedConfigTest::readAsWindowsReadsIt() {
  QFETCH(QByteArray, config);
  QFETCH(QString, lineEnd);
  AppDir dir;
  dir.WriteConfig(config);

  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.Language, QStringLiteral("ENG"));
  const QString file = dir.FilePath(QStringLiteral("language_main.ini"));
  QCOMPARE(window.windowTitle(),
           qx740::test::SectionValues(file, QStringLiteral("ENG")).at(QStringLiteral("TITLE")));
  QVERIFY(window.pgc1->isTabVisible(3));
  QCOMPARE(window.device_name, QStringLiteral("Front desk"));
  QCOMPARE(window.edt_devsno->text(), QStringLiteral("SN 42"));

  // The switch to Chinese changes one line and keeps the file's line ends.
  QTest::mouseClick(window.lbl7, Qt::LeftButton);
  QCOMPARE(dir.ConfigValue(QStringLiteral("LANGUAGE")), QStringLiteral("CHS"));
  const QByteArray written = dir.ReadFile(QStringLiteral("config.ini"));
  const bool utf16 = written.startsWith("\xFF\xFE");
  const QString text = utf16 ? QStringDecoder(QStringConverter::Utf16LE)(written.mid(2))
                             : QString::fromLocal8Bit(written);
  QString expected = QStringLiteral(
      "[SYSTEM]\nLANGUAGE=CHS\nREMOTE=\"1\"\nDISPLAY_NAME=\"Front desk\"\nMQTT_ID='SN 42'\n");
  expected.replace(u'\n', lineEnd.at(0));
  QCOMPARE(text, expected);
  QCOMPARE(utf16, config.startsWith("\xFF\xFE"));
}

QTEST_MAIN(HandEditedConfigTest)
#include "hand_edited_config_test.moc"
