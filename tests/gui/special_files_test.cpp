// A config.ini or language file that is not a regular file (a FIFO put in
// its place) is taken as unreadable: the window starts with the defaults,
// and the log pane says which file it could not read and why.

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <QPlainTextEdit>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui_test_support.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

class SpecialFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void fifoInPlaceOfAFile_data();
  void fifoInPlaceOfAFile();
};

void SpecialFilesTest::fifoInPlaceOfAFile_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("config.ini") << "config.ini";
  QTest::newRow("language file") << "language_main.ini";
}

void SpecialFilesTest::fifoInPlaceOfAFile() {
  QFETCH(QString, name);
  AppDir dir;
  const QString fifo = dir.FilePath(name);
  QFile::remove(fifo);
  QVERIFY(mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);

  // A window stuck in opening the FIFO is freed by a writer after a while,
  // so that the test fails instead of hanging.
  std::atomic<bool> built{false};
  std::atomic<bool> freed{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !built; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (built) return;
    freed = true;
    const int fd = open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  auto window = std::make_unique<Tmain>();
  built = true;
  watchdog.join();

  QVERIFY2(!freed, "the window hung opening the FIFO");
  const QString log = window->mmo1->toPlainText();
  QVERIFY2(log.contains("cannot read " + fifo + ": ") && log.contains("not a regular file"),
           qPrintable(log));
  if (name == QLatin1String("config.ini")) QCOMPARE(window->Language, QStringLiteral("CHS"));
}

QTEST_MAIN(SpecialFilesTest)
#include "special_files_test.moc"
