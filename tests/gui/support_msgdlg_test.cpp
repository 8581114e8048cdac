// The message boxes of the tool, shown for real and closed with the keyboard.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/common/recording_presenter.h"
#include "ui/support/messages.h"

namespace {

// What a box looked like while it was up.
struct SeenBox {
  QString title;
  QString text;
  // Stays AutoText if the text label is not found, so a test that expects PlainText fails rather
  // than passing unchecked.
  Qt::TextFormat labelFormat = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QWidget* parent = nullptr;
};

// Waits in the event loop for a modal message box, records it and closes it
// with one key. The box is looked for on every pass of the loop, never timed.
class BoxCloser : public QObject {
 public:
  // Must be constructed before the call that shows the box: that call returns only once the box is
  // closed, and the timer started here fires inside the box's own event loop.
  explicit BoxCloser(Qt::Key key) : key_(key) {
    connect(&poll_, &QTimer::timeout, this, &BoxCloser::Check);
    poll_.start(0);
  }

  // Empty until a box was caught, which is how the tests tell "no box" from "a box with default
  // properties"; the record outlives the box.
  std::optional<SeenBox> seen;

 private:
  void Check() {
    // The cast gives null for any other modal widget, such as the open wizard in
    // boxIsModalToTheOpenModalWindow, and polling then goes on.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // One closer handles one box; a second box shown during its life would stay open.
    poll_.stop();
    SeenBox record;
    record.title = box->windowTitle();
    record.text = box->text();
    // Qt's internal object name for the label that holds the message text; QMessageBox::text()
    // alone does not tell how the text is rendered.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      record.labelFormat = label->textFormat();
    }
    record.icon = box->icon();
    record.buttons = box->standardButtons();
    record.defaultButton = box->standardButton(box->defaultButton());
    record.parent = box->parentWidget();
    // Stored before the key is sent, since the key ends the box and its properties can't be relied
    // on afterwards.
    seen = record;
    QTest::keyClick(box, key_);
  }

  Qt::Key key_;
  QTimer poll_;
};

}  // namespace

// Each test that shows a real box sets up a BoxCloser, makes the blocking call, and then checks
// the return value or what was seen. A slot ending in _data fills the table for the slot of the
// same name, which Qt Test runs once per row.
class MsgdlgTest : public QObject {
  Q_OBJECT

 private slots:
  void kindsShowTheirButtonsAndIcon_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    const int ok = QMessageBox::Ok;
    const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    QTest::newRow("0 Enter") << 0 << int(Qt::Key_Enter) << IDOK << int(QMessageBox::NoIcon) << ok
                             << ok;
    QTest::newRow("1 Enter") << 1 << int(Qt::Key_Enter) << IDOK << int(QMessageBox::Information)
                             << ok << ok;
    // Enter presses the default button. Kinds 2 and 5 both have OK and Cancel, but 2 defaults to
    // Cancel and 5 to OK, so the same key gives IDCANCEL here and IDOK there.
    QTest::newRow("2 Enter gives Cancel")
        << 2 << int(Qt::Key_Enter) << IDCANCEL << int(QMessageBox::Question) << okCancel
        << int(QMessageBox::Cancel);
    QTest::newRow("3 Return") << 3 << int(Qt::Key_Return) << IDOK << int(QMessageBox::Warning) << ok
                              << ok;
    // With OK as the only button, Qt takes it as the escape button too, so Escape gives IDOK.
    QTest::newRow("4 Escape") << 4 << int(Qt::Key_Escape) << IDOK << int(QMessageBox::Critical)
                              << ok << ok;
    QTest::newRow("5 Enter gives OK")
        << 5 << int(Qt::Key_Enter) << IDOK << int(QMessageBox::Critical) << okCancel << ok;
    QTest::newRow("5 Escape gives Cancel")
        << 5 << int(Qt::Key_Escape) << IDCANCEL << int(QMessageBox::Critical) << okCancel << ok;
  }

  void kindsShowTheirButtonsAndIcon() {
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    BoxCloser closer(static_cast<Qt::Key>(key));
    QCOMPARE(MSGDLG(kind, QStringLiteral("Title"), QStringLiteral("Message")), result);
    // Checked before seen is dereferenced; a failed check leaves the test function at once.
    QVERIFY(closer.seen.has_value());
    QCOMPARE(closer.seen->text, QStringLiteral("Message"));
    QCOMPARE(int(closer.seen->icon), icon);
    QCOMPARE(int(closer.seen->buttons), buttons);
    QCOMPARE(int(closer.seen->defaultButton), defaultButton);
  }

  void unknownKindsShowNothing_data() {
    // 6 and -1 lie just outside the known kinds 0 to 5.
    QTest::addColumn<int>("kind");
    QTest::newRow("6") << 6;
    QTest::newRow("-1") << -1;
    QTest::newRow("0x121") << 0x121;  // message-box flags are no kind
  }

  void unknownKindsShowNothing() {
    QFETCH(int, kind);
    BoxCloser closer(Qt::Key_Enter);
    QCOMPARE(MSGDLG(kind, QString(), QStringLiteral("Message")), -1);
    // Gives the closer's zero timer a pass of the event loop; without it, a box left open without
    // blocking would go unnoticed.
    QCoreApplication::processEvents();
    QVERIFY(!closer.seen.has_value());
  }

  void emptyTitleGivesTheApplicationTitle() {
    BoxCloser closer(Qt::Key_Enter);
    MSGDLG(0, QString(), QStringLiteral("Message"));
    QVERIFY(closer.seen.has_value());
    QCOMPARE(closer.seen->title, QStringLiteral("support_msgdlg_test"));
  }

  void titleIsKeptAsGiven() {
    BoxCloser closer(Qt::Key_Enter);
    // The dot and the tags must survive: the cut at the first dot is for titles derived from a
    // file name, not for a given one.
    MSGDLG(3, QStringLiteral("My <b>Title</b>.ini"), QStringLiteral("Message"));
    QVERIFY(closer.seen.has_value());
    QCOMPARE(closer.seen->title, QStringLiteral("My <b>Title</b>.ini"));
  }

  void markupIsShownLiterally() {
    const QString text = QStringLiteral("<b>QX740</b> &amp; <a href=\"x\">v1.0</a>");
    BoxCloser closer(Qt::Key_Enter);
    MSGDLG(0, QString(), text);
    QVERIFY(closer.seen.has_value());
    QCOMPARE(closer.seen->text, text);
    // This is the check that matters: text() returns the same string even when the label renders
    // it as markup.
    QCOMPARE(closer.seen->labelFormat, Qt::PlainText);
  }

  void boxIsModalToTheOpenModalWindow() {
    QWidget window;
    window.show();
    QDialog wizard(&window);
    wizard.setModal(true);
    // Shown with show(), not exec(), so that the dialog is modal while the test goes on to open
    // the box above it.
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    BoxCloser closer(Qt::Key_Enter);
    MSGDLG(1, QString(), QStringLiteral("Message"));
    QVERIFY(closer.seen.has_value());
    QCOMPARE(closer.seen->parent, &wizard);
  }

  void plainBoxAndErrorReport_data() {
    QTest::addColumn<std::function<void()>>("show");
    QTest::addColumn<int>("icon");
    // The lambdas are wrapped explicitly because a row's value must have exactly the type its
    // column was declared with.
    QTest::newRow("ShowMessage") << std::function<void()>([] { ShowMessage("<i>box text</i>"); })
                                 << int(QMessageBox::NoIcon);
    QTest::newRow("ShowErrorReport")
        << std::function<void()>([] { qx740::ShowErrorReport("<i>box text</i>"); })
        << int(QMessageBox::Critical);
  }

  void plainBoxAndErrorReport() {
    QFETCH(std::function<void()>, show);
    QFETCH(int, icon);
    BoxCloser closer(Qt::Key_Enter);
    show();
    QVERIFY(closer.seen.has_value());
    QCOMPARE(closer.seen->title, QStringLiteral("support_msgdlg_test"));
    QCOMPARE(closer.seen->text, QStringLiteral("<i>box text</i>"));
    QCOMPARE(closer.seen->labelFormat, Qt::PlainText);
    QCOMPARE(int(closer.seen->icon), icon);
    QCOMPARE(int(closer.seen->buttons), int(QMessageBox::Ok));
  }

  void recordingPresenterStandsInWhileItLives() {
    {
      // Its scope is the block: while it lives, messages go to it and no real box opens, so no
      // closer is needed here.
      qx740::RecordingPresenter recorder;
      recorder.answer = IDCANCEL;
      QCOMPARE(MSGDLG(2, QString(), QStringLiteral("first")), IDCANCEL);
      ShowMessage(QStringLiteral("second"));
      QCOMPARE(recorder.Texts(), QStringList({"first", "second"}));
      const qx740::MessageRequest& request = recorder.messages.first();
      QCOMPARE(request.source, qx740::MessageRequest::Source::kMsgdlg);
      QCOMPARE(request.kind, 2);
      // The title was passed empty, so the application title is already filled in when the request
      // reaches the presenter.
      QCOMPARE(request.title, QStringLiteral("support_msgdlg_test"));
      QVERIFY(request.hasCancel && request.cancelIsDefault);
      QCOMPARE(recorder.messages.last().source, qx740::MessageRequest::Source::kPlain);
    }
    BoxCloser closer(Qt::Key_Enter);  // the real boxes are back
    QCOMPARE(MSGDLG(0, QString(), QStringLiteral("third")), IDOK);
    QVERIFY(closer.seen.has_value());
  }

  void applicationTitleRule_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("dashes") << "/opt/qx/qx740-config"
                            << "qx740-config";
    // The directory is dropped, then the extension; of "QX740_CONFIG" the Q stays and the rest is
    // lowered.
    QTest::newRow("first kept, rest lowered") << "C:/Tools/QX740_CONFIG.EXE"
                                              << "Qx740_config";
    // The first dot counts, not the last: the result is "Tool", not "Tool.v2".
    QTest::newRow("cut at the first dot") << "/usr/bin/Tool.v2.exe"
                                          << "Tool";
    QTest::newRow("lower first kept") << "aBC"
                                      << "abc";
  }

  void applicationTitleRule() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(qx740::ApplicationTitleOf(file), title);
  }
};

QTEST_MAIN(MsgdlgTest)
#include "support_msgdlg_test.moc"
