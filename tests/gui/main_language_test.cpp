// The language switch at the window's top right: captions, the remembered
// choice in config.ini, a config.ini that cannot be written, and hover.

#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "shipped_captions.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::test::AppDir;
using qx740::test::Captions;
using qx740::test::Lines;
using qx740::test::ShippedTexts;

namespace {

// Every caption, the title and the messages are the shipped texts of
// `language`, as the fixed table spells them.
void VerifyLanguage(Tmain& window, const QString& language) {
  // A failed QCOMPARE returns from this helper only: the test is marked as failed, but its caller
  // goes on with the next step.
  const ShippedTexts& texts = qx740::test::ShippedTextsOf(language);
  QCOMPARE(window.Language, language);
  QCOMPARE(window.windowTitle(), texts.title);
  QCOMPARE(Lines(Captions(&window)), Lines(texts.captions));
  QCOMPARE(window.Message(QStringLiteral("M1")), texts.networkSaved);
  QCOMPARE(window.Message(QStringLiteral("M2")), texts.remoteSaved);
}

}  // namespace

class MainLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void labelsSwitchAndRememberLanguage();
  void unwritableConfigIsReported_data();
  void unwritableConfigIsReported();
  void labelsTurnRedUnderMouse_data();
  void labelsTurnRedUnderMouse();
};

void MainLanguageTest::labelsSwitchAndRememberLanguage() {
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  VerifyLanguage(window, QStringLiteral("CHS"));
  // The two languages must differ, or the switch would prove nothing.
  QVERIFY(qx740::test::ChineseTexts().captions != qx740::test::EnglishTexts().captions);
  // Moves the selection off the first entry, so that the check for index 0 after the switch can
  // fail.
  window.cbb_cfgfile->setCurrentIndex(1);

  QTest::mouseClick(window.lbl9, Qt::LeftButton);
  VerifyLanguage(window, QStringLiteral("ENG"));
  QCOMPARE(dir.ConfigValue(QStringLiteral("LANGUAGE")), QStringLiteral("ENG"));
  QCOMPARE(window.cbb_cfgfile->currentIndex(), 0);

  {
    // A second window, made while the first is still open, can know the choice only from what the
    // click stored.
    Tmain next;
    VerifyLanguage(next, QStringLiteral("ENG"));
  }

  QTest::mouseClick(window.lbl7, Qt::LeftButton);
  VerifyLanguage(window, QStringLiteral("CHS"));
  QCOMPARE(dir.ConfigValue(QStringLiteral("LANGUAGE")), QStringLiteral("CHS"));

  // Clicking the language already shown writes it again.
  QVERIFY(QFile::remove(dir.FilePath(QStringLiteral("config.ini"))));
  QTest::mouseClick(window.lbl7, Qt::LeftButton);
  QCOMPARE(dir.ConfigValue(QStringLiteral("LANGUAGE")), QStringLiteral("CHS"));
}

void MainLanguageTest::unwritableConfigIsReported_data() {
  QTest::addColumn<bool>("readOnlyDirectory");
  QTest::newRow("config.ini is a directory") << false;
  QTest::newRow("read-only application directory") << true;
}

// The window is made while the directory is still ordinary, so only the write caused by the click
// meets the obstacle.
void MainLanguageTest::unwritableConfigIsReported() {
  QFETCH(bool, readOnlyDirectory);
  // Permission bits do not stop root, so the write would succeed and no error would be reported.
  if (readOnlyDirectory && geteuid() == 0) QSKIP("root writes into read-only directories");
  AppDir dir;
  Tmain window;
  qx740::RecordingPresenter presenter;
  const QString config = dir.FilePath(QStringLiteral("config.ini"));
  if (readOnlyDirectory) {
    // Without the write bit no file can be created here, while the execute bit still lets existing
    // ones be reached.
    QVERIFY(QFile::setPermissions(dir.Path(), QFile::ReadOwner | QFile::ExeOwner));
  } else {
    // mkdir fails if the name is taken, so this also shows that making the window left no
    // config.ini behind.
    QVERIFY(QDir().mkdir(config));
  }

  QTest::mouseClick(window.lbl9, Qt::LeftButton);

  // Write permission comes back before the checks, because a failing check leaves the function at
  // once and the directory would stay read-only.
  if (readOnlyDirectory) {
    QVERIFY(
        QFile::setPermissions(dir.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(presenter.messages[0].text.contains(QStringLiteral("config.ini")),
           qPrintable(presenter.messages[0].text));
  // The failed write does not undo the switch: this window shows English although nothing was
  // stored.
  VerifyLanguage(window, QStringLiteral("ENG"));
  // isFile() is false both for a missing path and for a directory, so one check serves both rows.
  QVERIFY(!QFileInfo(config).isFile());
}

void MainLanguageTest::labelsTurnRedUnderMouse_data() {
  QTest::addColumn<QString>("label");
  QTest::newRow("lbl7") << "lbl7";
  QTest::newRow("lbl9") << "lbl9";
}

void MainLanguageTest::labelsTurnRedUnderMouse() {
  QFETCH(QString, label);
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The row's text is the label's object name, which findChild matches.
  auto* hovered = window.findChild<QLabel*>(label);
  QVERIFY(hovered != nullptr);
  QCOMPARE(hovered->cursor().shape(), Qt::PointingHandCursor);
  // The switch's own colour, chosen against the header picture, not the
  // palette's (language_switch_look_test judges it by its pixels).
  const QColor normal = hovered->palette().color(QPalette::WindowText);
  // If the normal colour were red already, the hover checks below would pass without any change of
  // colour.
  QVERIFY(normal != QColor(Qt::red));

  QTest::mouseMove(hovered);
  QCOMPARE(hovered->palette().color(QPalette::WindowText), QColor(Qt::red));

  // Moving onto another widget makes the pointer leave the label, which must bring back the exact
  // colour read before.
  QTest::mouseMove(window.pgc1);
  QCOMPARE(hovered->palette().color(QPalette::WindowText), normal);
}

QTEST_MAIN(MainLanguageTest)
#include "main_language_test.moc"
