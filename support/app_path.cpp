/*
 * Works out where the caption files and config.ini lie. Everything starts from GetApplicationPath,
 * which takes the override, then Qt's answer, then the /proc link; whether the main language file
 * lies there decides between the portable and the installed layout. Nothing but the override is
 * kept between calls, so each call looks at the disk again.
 */
#include "support/app_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace {

constexpr QLatin1StringView kFolder("qx740-config");
constexpr QLatin1StringView kMainLanguageFile("language_main.ini");

// A static inside the function is built on first use, so it is ready even for calls made before
// main.
QString& PathOverride() {
  static QString dir;
  return dir;
}

QString WithTrailingSeparator(QString dir) {
  if (!dir.endsWith(u'/')) dir.append(u'/');
  return dir;
}

// appDir must end with a separator, as GetApplicationPath returns it, because the name is simply
// appended.
bool IsPortable(const QString& appDir) {
  return QFileInfo(appDir + kMainLanguageFile).isFile();
}

QString UserDataFolder() {
  return WithTrailingSeparator(
             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
         kFolder + u'/';
}

QString UserConfigFolder() {
  return WithTrailingSeparator(
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
         kFolder + u'/';
}

// The XDG data folders first; then share/ beside bin/, so that a copy
// installed under any prefix finds its own captions too.
QString FindInstalledFile(const QString& name) {
  const QString found =
      QStandardPaths::locate(QStandardPaths::GenericDataLocation, kFolder + u'/' + name);
  if (!found.isEmpty()) return found;
  // With the program in /opt/x/bin/ this gives /opt/x/share/qx740-config/ and the name; cleanPath
  // resolves the "..".
  const QString besidePrefix =
      QDir::cleanPath(GetApplicationPath() + QStringLiteral("../share/") + kFolder + u'/' + name);
  return QFileInfo(besidePrefix).isFile() ? besidePrefix : QString();
}

}  // namespace

namespace qx740 {

void SetApplicationPathOverride(const QString& dir) {
  PathOverride() = dir;
}

QString ExecutableFilePath() {
  // Qt knows the program's path only once an application object exists; before that the link in
  // /proc gives it.
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationFilePath();
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return QString::fromStdString(exe.string());
}

FileLayout CurrentFileLayout() {
  const QString appDir = GetApplicationPath();
  if (IsPortable(appDir)) return {true, appDir, appDir + QStringLiteral("config.ini")};
  const QString language = FindInstalledFile(kMainLanguageFile);
  // The captions' folder is wherever the file was found, which may be a system folder, while
  // settings go to the user's own configuration folder.
  return {false,
          language.isEmpty() ? UserDataFolder()
                             : WithTrailingSeparator(QFileInfo(language).absolutePath()),
          UserConfigFolder() + QStringLiteral("config.ini")};
}

QString LanguageFilePath(const QString& formName) {
  const QString name = QStringLiteral("language_") + formName + QStringLiteral(".ini");
  // The second test lets one form's file beside the executable win even when the main language
  // file is not there.
  const QString appDir = GetApplicationPath();
  // A form's own file beside the executable is used as it always was.
  if (IsPortable(appDir) || QFileInfo(appDir + name).isFile()) return appDir + name;
  const QString found = FindInstalledFile(name);
  return found.isEmpty() ? UserDataFolder() + name : found;
}

QString ConfigFilePath() {
  return CurrentFileLayout().configFile;
}

QString ConfigFilePathForWriting(QString* error) {
  const FileLayout layout = CurrentFileLayout();
  if (!layout.portable) {
    const QString folder = QFileInfo(layout.configFile).absolutePath();
    // mkpath also succeeds when the folder already exists, so repeated writes pass here.
    if (!QDir().mkpath(folder)) {
      if (error) {
        *error = QStringLiteral("Cannot create the folder \"%1\" for config.ini.")
                     .arg(QDir::toNativeSeparators(folder));
      }
      return {};
    }
  }
  // In the portable layout no folder is made, since the one holding the language file exists
  // already.
  return layout.configFile;
}

// Looks only at the layout passed in, but tests on disk whether each file is there now.
QStringList DescribeFileLayout(const FileLayout& layout) {
  const QString language = layout.languageDir + kMainLanguageFile;
  const QString where =
      layout.portable ? QStringLiteral("portable layout") : QStringLiteral("installed layout");
  return {
      QStringLiteral("Language file (%1): %2%3")
          .arg(where, QDir::toNativeSeparators(language),
               QFileInfo(language).isFile() ? QString() : QStringLiteral(" (not found)")),
      QStringLiteral("Settings file (%1): %2%3")
          .arg(where, QDir::toNativeSeparators(layout.configFile),
               QFileInfo(layout.configFile).isFile() ? QString()
                                                     : QStringLiteral(" (made on first change)")),
  };
}

}  // namespace qx740

QString GetApplicationPath() {
  // The override is tested before anything else, so it wins even with a running application
  // object.
  if (!PathOverride().isEmpty()) return WithTrailingSeparator(PathOverride());
  if (QCoreApplication::instance() != nullptr) {
    return WithTrailingSeparator(QCoreApplication::applicationDirPath());
  }
  // ExecutableFilePath does not call back into this function, so the two cannot recurse.
  const QString exe = qx740::ExecutableFilePath();
  // With no path to be had, the current directory serves, still ending with the separator that
  // callers rely on.
  if (exe.isEmpty()) return QStringLiteral("./");
  return WithTrailingSeparator(QFileInfo(exe).absolutePath());
}
