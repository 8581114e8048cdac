#include "support/app_path.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace {

QString& PathOverride() {
  static QString dir;
  return dir;
}

QString WithTrailingSeparator(QString dir) {
  if (!dir.endsWith(u'/')) dir.append(u'/');
  return dir;
}

}  // namespace

namespace qx740 {

void SetApplicationPathOverride(const QString& dir) {
  PathOverride() = dir;
}

QString ExecutableFilePath() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationFilePath();
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return QString::fromStdString(exe.string());
}

}  // namespace qx740

QString GetApplicationPath() {
  if (!PathOverride().isEmpty()) return WithTrailingSeparator(PathOverride());
  if (QCoreApplication::instance() != nullptr) {
    return WithTrailingSeparator(QCoreApplication::applicationDirPath());
  }
  const QString exe = qx740::ExecutableFilePath();
  if (exe.isEmpty()) return QStringLiteral("./");
  return WithTrailingSeparator(QFileInfo(exe).absolutePath());
}
