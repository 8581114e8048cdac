// The firmware page's list: Open File adds a row with the file's name, size,
// byte sum and path; Delete and a double-click remove the selected row; only
// the name can be edited in place, and the edited name is what the box gets.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "tests/common/recording_presenter.h"

using firmware_test::Files;
using firmware_test::Kept;
using firmware_test::KeptBytes;
using firmware_test::List;
using firmware_test::Press;
using firmware_test::RowTexts;
using firmware_test::Shown;
using qx740::test::AppDir;
using qx740::test::ModelBox;

class FirmwareListTest : public QObject {
  Q_OBJECT

 private slots:
  // Windows listen for announcements on a port of their own.
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void listsSizeAndByteSum_data();
  void listsSizeAndByteSum();
  void unreadableFileAddsNoRow_data();
  void unreadableFileAddsNoRow();
  void cancelledDialogChangesNothing();
  void dialogOffersFirmwareFirstAndTakesAnyName();
  void removesSelectedRow_data();
  void removesSelectedRow();
  void onlyTheNameIsEditedAndItIsWhatIsSent();
  void deletingCancelsAPendingEdit_data();
  void deletingCancelsAPendingEdit();
};

namespace {

// The sum of n bytes of 0xFF, worked out in 64 bits and then taken modulo 2^32.
uint32_t SumOfFFBytes(qsizetype n) {
  return static_cast<uint32_t>((static_cast<uint64_t>(n) * 0xFF) % (uint64_t{1} << 32));
}

QString SystemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

void FirmwareListTest::listsSizeAndByteSum_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("sum");

  QTest::newRow("bytes 1 2 255") << QByteArray("\x01\x02\xFF", 3) << QStringLiteral("258");
  QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("294");
  QTest::newRow("empty") << QByteArray() << QStringLiteral("0");
  // Sums of 2^31 and more are listed unsigned; past 2^32 - 1 they wrap.
  const qsizetype atHalf = (qsizetype{1} << 31) / 0xFF + 1;
  const qsizetype pastFull = (qsizetype{1} << 32) / 0xFF + 1;
  QTest::newRow("sum past 2^31") << QByteArray(atHalf, '\xFF')
                                 << QString::number(SumOfFFBytes(atHalf));
  QTest::newRow("sum wraps past 2^32")
      << QByteArray(pastFull, '\xFF') << QString::number(SumOfFFBytes(pastFull));
}

void FirmwareListTest::listsSizeAndByteSum() {
  QFETCH(QByteArray, content);
  QFETCH(QString, sum);
  AppDir dir;
  Files files;
  const QString path = files.Make(QStringLiteral("image.bin"), content);
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;

  List(window, path);

  QCOMPARE(window.lv_files->topLevelItemCount(), 1);
  QCOMPARE(RowTexts(window.lv_files, 0),
           QStringList({QStringLiteral("image.bin"), QString::number(content.size()), sum, path}));

  // The box keeps a file only when the bytes agree with the size and sum it
  // was told: those are the row's.
  FIRMWARE_UPLOAD(window);
  QCOMPARE(Kept(box), QStringList({QStringLiteral("image.bin ") + QString::number(content.size()) +
                                   u' ' + sum}));
  QVERIFY(KeptBytes(box, 0) == content);
  QCOMPARE(Shown(presenter), QStringList{QStringLiteral("0:File transfer operation completed")});
}

void FirmwareListTest::unreadableFileAddsNoRow_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("isDirectory");

  QTest::newRow("missing") << QStringLiteral("missing.bin") << false;
  QTest::newRow("a directory") << QStringLiteral("folder.bin") << true;
}

void FirmwareListTest::unreadableFileAddsNoRow() {
  QFETCH(QString, name);
  QFETCH(bool, isDirectory);
  AppDir dir;
  Files files;
  const QString first = files.Make(QStringLiteral("first.bin"), "x");
  const QString path = files.Path(name);
  if (isDirectory) QVERIFY(QDir().mkdir(path));
  // The reason: the system's own for a missing file, the loader's for a
  // folder (which opens, but is no file).
  const QString reason = isDirectory ? QStringLiteral("it is a directory") : SystemReason(ENOENT);

  qx740::RecordingPresenter presenter;
  Tmain window;
  List(window, first);
  List(window, path);

  QCOMPARE(window.lv_files->topLevelItemCount(), 1);
  QCOMPARE(presenter.messages.size(), 1);
  const qx740::MessageRequest& report = presenter.messages[0];
  QCOMPARE(report.source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(report.text.contains(path) && report.text.contains(reason), qPrintable(report.text));
}

void FirmwareListTest::cancelledDialogChangesNothing() {
  AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;

  List(window, QString());

  QCOMPARE(window.lv_files->topLevelItemCount(), 0);
  QVERIFY(presenter.messages.isEmpty());
  QVERIFY(box.Requests().empty());
}

void FirmwareListTest::dialogOffersFirmwareFirstAndTakesAnyName() {
  AppDir dir;
  Files files;
  const QString typed = files.Path(QStringLiteral("typed.bin"));
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));

  QStringList filters;
  QString preselected;
  QFileDialog::FileMode mode = QFileDialog::Directory;
  QTimer::singleShot(0, &window, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    filters = dialog->nameFilters();
    preselected = dialog->selectedNameFilter();
    mode = dialog->fileMode();
    // The operator types the name of a file that does not exist.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) return dialog->reject();
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
  });
  Press(window.btn4);

  QCOMPARE(filters,
           QStringList({QStringLiteral("firware file (*.bin)"), QStringLiteral("All files (*)")}));
  QCOMPARE(preselected, filters.value(0));
  QCOMPARE(mode, QFileDialog::AnyFile);
  // The dialog let the name through; reading it is what fails.
  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(presenter.messages[0].text.contains(typed), qPrintable(presenter.messages[0].text));
  QCOMPARE(window.lv_files->topLevelItemCount(), 0);
}

void FirmwareListTest::removesSelectedRow_data() {
  QTest::addColumn<bool>("byDoubleClick");
  QTest::addColumn<int>("selected");  // -1: none
  QTest::addColumn<QStringList>("left");

  const QString a = QStringLiteral("a.bin"), b = QStringLiteral("b.bin");
  QTest::newRow("Delete, middle row") << false << 1 << QStringList({a, a});
  QTest::newRow("Delete, first of two duplicates") << false << 0 << QStringList({b, a});
  QTest::newRow("Delete, nothing selected") << false << -1 << QStringList({a, b, a});
  QTest::newRow("double-click, last row") << true << 2 << QStringList({a, b});
  QTest::newRow("double-click, middle row") << true << 1 << QStringList({a, a});
}

void FirmwareListTest::removesSelectedRow() {
  QFETCH(bool, byDoubleClick);
  QFETCH(int, selected);
  QFETCH(QStringList, left);
  AppDir dir;
  Files files;
  const QString a = files.Make(QStringLiteral("a.bin"), "aaaa");
  const QString b = files.Make(QStringLiteral("b.bin"), "bb");
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  // The same file twice is listed twice.
  for (const QString& path : {a, b, a})
    List(window, path);
  QCOMPARE(RowTexts(window.lv_files, 0), RowTexts(window.lv_files, 2));

  QTreeWidget* list = window.lv_files;
  if (byDoubleClick) {
    const QRect place = list->visualItemRect(list->topLevelItem(selected));
    // What the system delivers for a double-click: press, release, double-click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
  } else {
    if (selected >= 0) list->topLevelItem(selected)->setSelected(true);
    Press(window.btn5);
  }

  QStringList names;
  for (int row = 0; row < list->topLevelItemCount(); ++row)
    names << list->topLevelItem(row)->text(0);
  QCOMPARE(names, left);
}

void FirmwareListTest::onlyTheNameIsEditedAndItIsWhatIsSent() {
  AppDir dir;
  Files files;
  const QByteArray content = firmware_test::Pattern(3000);
  const QString path = files.Make(QStringLiteral("original.bin"), content);
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  List(window, path);
  QTreeWidget* list = window.lv_files;
  QTreeWidgetItem* item = list->topLevelItem(0);
  const QStringList listed = RowTexts(list, 0);

  // F2 on the size, the sum or the path opens no editor.
  for (int column = 1; column < 4; ++column) {
    list->setCurrentItem(item, column);
    QTest::keyClick(list, Qt::Key_F2);
    QVERIFY2(list->viewport()->findChild<QLineEdit*>() == nullptr, qPrintable(listed[column]));
  }
  // F2 on the name edits it in place.
  list->setCurrentItem(item, 0);
  QTest::keyClick(list, Qt::Key_F2);
  auto* editor = list->viewport()->findChild<QLineEdit*>();
  QVERIFY(editor != nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("renamed.bin"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The view takes the edited text once the event loop runs.
  QTRY_COMPARE(RowTexts(list, 0),
               QStringList({QStringLiteral("renamed.bin"), listed[1], listed[2], listed[3]}));

  FIRMWARE_UPLOAD(window);
  QCOMPARE(Kept(box), QStringList{QStringLiteral("renamed.bin %1 %2").arg(listed[1], listed[2])});
  QVERIFY(KeptBytes(box, 0) == content);
}

void FirmwareListTest::deletingCancelsAPendingEdit_data() {
  QTest::addColumn<QString>("removal");  // how the clicked row goes, if at all
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("left");

  QTest::newRow("not removed: the click edits its name")
      << "none" << 1 << QStringList({"a.bin", "zz", "c.bin"});
  QTest::newRow("double-click on the selected first row")
      << "double-click" << 0 << QStringList({"b.bin", "c.bin"});
  QTest::newRow("double-click on the selected last row")
      << "double-click" << 2 << QStringList({"a.bin", "b.bin"});
  QTest::newRow("click on the selected row, then Delete")
      << "Delete" << 1 << QStringList({"a.bin", "c.bin"});
}

// A click on the row that is already selected arms the name's editor (the
// first row of the table shows it). When the row is then removed, no editor
// opens afterwards on any other row, so the keys typed next rename nothing.
void FirmwareListTest::deletingCancelsAPendingEdit() {
  QFETCH(QString, removal);
  QFETCH(int, row);
  QFETCH(QStringList, left);
  AppDir dir;
  Files files;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  // Keys go where the focus is, as on a desktop.
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    List(window, files.Make(QString::fromLatin1(name), "x"));
  QTreeWidget* list = window.lv_files;
  QWidget* viewport = list->viewport();
  // On the name, the column that can be edited.
  const QPoint place = list->visualRect(list->model()->index(row, 0)).center();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, place);
  QCOMPARE(list->selectedItems().value(0), list->topLevelItem(row));
  // Later than a double-click: the next click is a click of its own.
  QTest::qWait(QApplication::doubleClickInterval() + 50);

  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, place);
  if (removal == QLatin1String("double-click")) {
    // The rest of what the system delivers for a double-click.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, place);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, place);
  } else if (removal == QLatin1String("Delete")) {
    Press(window.btn5);
  }
  // Time for an armed editor to open, then the operator types on.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  QWidget* typing = QApplication::focusWidget();
  QVERIFY(typing != nullptr);
  QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(typing, QStringLiteral("zz"));
  // Return ends a rename; on the Delete button, which keeps the focus after
  // its click, it would press the button again.
  if (qobject_cast<QAbstractButton*>(typing) == nullptr) QTest::keyClick(typing, Qt::Key_Return);
  QApplication::processEvents();

  QStringList shown;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    shown << list->topLevelItem(i)->text(0);
  QCOMPARE(shown, left);
}

QTEST_MAIN(FirmwareListTest)
#include "firmware_list_test.moc"
