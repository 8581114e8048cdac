// Where the window's two files live: beside the program when the language
// file lies there (portable), otherwise in the XDG folders (installed), with
// a program folder that nobody may write into.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "gui_test_support.h"
#include "support/app_path.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::test::AppDir;

namespace {

// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DATA_DIRS pointed at scratch
// folders for as long as it lives; the system's folders stay out of sight.
class XdgFolders {
 public:
  XdgFolders() {
    QVERIFY(root_.isValid());
    Set("XDG_CONFIG_HOME", Path(QStringLiteral("config")));
    Set("XDG_DATA_HOME", Path(QStringLiteral("data")));
    Set("XDG_DATA_DIRS", Path(QStringLiteral("system1")) + u':' + Path(QStringLiteral("system2")));
  }
  ~XdgFolders() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name, *value);
      } else {
        qunsetenv(name);
      }
    }
  }
  XdgFolders(const XdgFolders&) = delete;
  XdgFolders& operator=(const XdgFolders&) = delete;

  QString Path(const QString& name) const { return root_.filePath(name); }

  // The shipped language file with its titles marked, so that a window
  // shows which copy it read.
  QString PutLanguageFile(const QString& folder, const QString& mark) const {
    const QString dir = Path(folder) + QStringLiteral("/qx740-config");
    if (!QDir().mkpath(dir)) return {};
    QFile shipped(qx740::test::kShippedLanguageFile);
    if (!shipped.open(QIODevice::ReadOnly)) return {};
    QByteArray text = shipped.readAll();
    text.replace("TITLE=", "TITLE=" + mark.toUtf8() + ' ');
    const QString file = dir + QStringLiteral("/language_main.ini");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return {};
    return file;
  }

  QString ConfigFile() const { return Path(QStringLiteral("config/qx740-config/config.ini")); }

 private:
  void Set(const char* name, const QString& value) {
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt);
    qputenv(name, value.toLocal8Bit());
  }

  QTemporaryDir root_;
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// The program folder as a package leaves it: read and search only.
void MakeReadOnly(const QString& dir) {
  QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
}

void MakeWritable(const QString& dir) {
  QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString ConfigValue(const QString& file, const QString& key) {
  return qx740::IniFile(file).ReadString(QStringLiteral("SYSTEM"), key,
                                         QStringLiteral("<missing>"));
}

}  // namespace

class FileLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void portableKeepsBothFilesBesideTheProgram();
  void installedReadsDataFoldersAndWritesUserConfig();
  void installedLanguageFileSearchOrder_data();
  void installedLanguageFileSearchOrder();
  void installedWithoutLanguageFileShowsNames();
  void installedUnderAnyPrefixFindsItsOwnShare();
  void configFolderThatCannotBeMadeIsReported();
};

void FileLayoutTest::portableKeepsBothFilesBesideTheProgram() {
  AppDir dir;  // made first, so that the folders below replace its own
  XdgFolders xdg;
  // A copy in the data folders must not win over the one beside the program.
  QVERIFY(!xdg.PutLanguageFile(QStringLiteral("data"), QStringLiteral("[user]")).isEmpty());

  const qx740::FileLayout layout = qx740::CurrentFileLayout();
  QVERIFY(layout.portable);
  QCOMPARE(layout.configFile, dir.FilePath(QStringLiteral("config.ini")));

  Tmain window;
  QVERIFY(!window.windowTitle().startsWith(QStringLiteral("[user]")));
  QTest::mouseClick(window.lbl9, Qt::LeftButton);
  QCOMPARE(dir.ConfigValue(QStringLiteral("LANGUAGE")), QStringLiteral("ENG"));
  QVERIFY(!QFileInfo::exists(xdg.Path(QStringLiteral("config"))));
}

void FileLayoutTest::installedReadsDataFoldersAndWritesUserConfig() {
  AppDir dir(false);  // made first, so that the folders below replace its own
  XdgFolders xdg;
  const QString installed = xdg.PutLanguageFile(QStringLiteral("system2"), QStringLiteral("[sys]"));
  QVERIFY(!installed.isEmpty());
  MakeReadOnly(dir.Path());

  const qx740::FileLayout layout = qx740::CurrentFileLayout();
  QVERIFY(!layout.portable);
  QCOMPARE(layout.languageDir + QStringLiteral("language_main.ini"), installed);
  QCOMPARE(layout.configFile, xdg.ConfigFile());
  const QStringList log = qx740::DescribeFileLayout(layout);
  QCOMPARE(log.size(), 2);
  QVERIFY2(log[0].contains(installed) && !log[0].contains(QStringLiteral("not found")),
           qPrintable(log[0]));
  QVERIFY2(log[1].contains(xdg.ConfigFile()) && log[1].contains(QStringLiteral("first change")),
           qPrintable(log[1]));

  {
    Tmain window;
    qx740::RecordingPresenter presenter;
    QCOMPARE(window.Language, QStringLiteral("CHS"));
    QVERIFY2(window.windowTitle().startsWith(QStringLiteral("[sys] ")),
             qPrintable(window.windowTitle()));
    // Nothing is written at start, not even the folder.
    QVERIFY(!QFileInfo::exists(xdg.Path(QStringLiteral("config/qx740-config"))));

    QTest::mouseClick(window.lbl9, Qt::LeftButton);
    QCOMPARE(presenter.messages.size(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("[sys] QX740 printer server config tool"));
    QCOMPARE(ConfigValue(xdg.ConfigFile(), QStringLiteral("LANGUAGE")), QStringLiteral("ENG"));
    QCOMPARE(window.Message(QStringLiteral("M1")).isEmpty(), false);
  }
  QVERIFY(qx740::DescribeFileLayout(qx740::CurrentFileLayout())[1].endsWith(xdg.ConfigFile()));

  // The next start comes up in the remembered language; the program folder
  // stayed empty throughout.
  Tmain next;
  QCOMPARE(next.Language, QStringLiteral("ENG"));
  MakeWritable(dir.Path());
  QCOMPARE(dir.Entries(), QStringList());
}

void FileLayoutTest::installedLanguageFileSearchOrder_data() {
  QTest::addColumn<QStringList>("copies");  // folders that hold a copy
  QTest::addColumn<QString>("expected");
  QTest::newRow("user's data folder first") << QStringList{"data", "system1", "system2"} << "data";
  QTest::newRow("then the system folders in order")
      << QStringList{"system1", "system2"} << "system1";
  QTest::newRow("the last system folder") << QStringList{"system2"} << "system2";
}

void FileLayoutTest::installedLanguageFileSearchOrder() {
  QFETCH(QStringList, copies);
  QFETCH(QString, expected);
  AppDir dir(false);  // made first, so that the folders below replace its own
  XdgFolders xdg;
  for (const QString& folder : copies) {
    QVERIFY(!xdg.PutLanguageFile(folder, u'[' + folder + u']').isEmpty());
  }

  Tmain window;
  QVERIFY2(window.windowTitle().startsWith(u'[' + expected + QStringLiteral("] ")),
           qPrintable(window.windowTitle()));
  QCOMPARE(qx740::LanguageFilePath(QStringLiteral("main")),
           xdg.Path(expected) + QStringLiteral("/qx740-config/language_main.ini"));
}

void FileLayoutTest::installedWithoutLanguageFileShowsNames() {
  AppDir dir(false);  // made first, so that the folders below replace its own
  XdgFolders xdg;
  const QStringList log = qx740::DescribeFileLayout(qx740::CurrentFileLayout());
  QVERIFY2(log[0].contains(xdg.Path(QStringLiteral("data/qx740-config/language_main.ini"))) &&
               log[0].contains(QStringLiteral("not found")),
           qPrintable(log[0]));
  Tmain window;
  QCOMPARE(window.windowTitle(), QStringLiteral("main"));
  QCOMPARE(window.lbl9->text(), QStringLiteral("lbl9"));
}

void FileLayoutTest::installedUnderAnyPrefixFindsItsOwnShare() {
  // Installed under a prefix that the data folders do not name: share/
  // beside bin/ is looked at last.
  XdgFolders xdg;
  QTemporaryDir prefix;
  QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
  QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/qx740-config")));
  const QString file = prefix.filePath(QStringLiteral("share/qx740-config/language_main.ini"));
  QVERIFY(QFile::copy(qx740::test::kShippedLanguageFile, file));
  qx740::SetApplicationPathOverride(prefix.filePath(QStringLiteral("bin")));

  QCOMPARE(qx740::LanguageFilePath(QStringLiteral("main")), file);
  // The user's data folder still comes first.
  const QString users = xdg.PutLanguageFile(QStringLiteral("data"), QStringLiteral("[user]"));
  QCOMPARE(qx740::LanguageFilePath(QStringLiteral("main")), users);
  qx740::SetApplicationPathOverride(QString());
}

void FileLayoutTest::configFolderThatCannotBeMadeIsReported() {
  AppDir dir(false);  // made first, so that the folders below replace its own
  XdgFolders xdg;
  QVERIFY(!xdg.PutLanguageFile(QStringLiteral("system1"), QStringLiteral("[sys]")).isEmpty());
  // A plain file where the configuration folder should be: no user, root
  // included, can make a folder below it.
  QFile blocker(xdg.Path(QStringLiteral("config")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Tmain window;
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.lbl9, Qt::LeftButton);

  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(presenter.messages[0].text.contains(xdg.Path(QStringLiteral("config/qx740-config"))),
           qPrintable(presenter.messages[0].text));
  // The new language stays applied for this run.
  QCOMPARE(window.Language, QStringLiteral("ENG"));
  QCOMPARE(window.windowTitle(), QStringLiteral("[sys] QX740 printer server config tool"));
}

QTEST_MAIN(FileLayoutTest)
#include "file_layout_test.moc"
