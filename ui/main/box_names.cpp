#include "ui/main/box_names.h"

#include "support/shown_text.h"
#include "usb/backend.h"

namespace qx740 {

QString BoxShortName(const std::string& path) {
  const std::string tail = DeviceDisplayName(path);
  return ShownText(QString::fromLocal8Bit(tail.data(), static_cast<qsizetype>(tail.size())));
}

QString OtherBoxQuestion(const std::string& lastPath, const std::string& foundPath) {
  const QString last = BoxShortName(lastPath);
  const QString found = BoxShortName(foundPath);
  return QStringLiteral(
             "The box on USB has changed.\n"
             "The last command went to %1 (%2);\n"
             "the box found now is %3 (%4).\n\n"
             "Send this command to %3?")
      .arg(last, ShownText(QString::fromLocal8Bit(lastPath.c_str())), found,
           ShownText(QString::fromLocal8Bit(foundPath.c_str())));
}

}  // namespace qx740
