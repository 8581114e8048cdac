// Build-time generator: writes the program's icon for the desktop's icon
// theme into one folder (its only argument): qx740-config.svg and
// qx740-config-N.png for each bitmap size of the hicolor theme.

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

#include "ui/artwork/app_icon.h"

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);  // fonts and painting need it
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "%s: cannot make %s\n", argv[0], argv[1]);
    return 1;
  }
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString name = out.filePath(QStringLiteral("qx740-config-%1.png").arg(size));
    if (!qx740::artwork::RenderAppIcon(size).save(name, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(name));
      return 1;
    }
  }
  QSaveFile svg(out.filePath(QStringLiteral("qx740-config.svg")));
  if (!svg.open(QIODevice::WriteOnly) || svg.write(qx740::artwork::AppIconSvg().toUtf8()) < 0 ||
      !svg.commit()) {
    std::fprintf(stderr, "%s: cannot write the SVG file\n", argv[0]);
    return 1;
  }
  return 0;
}
