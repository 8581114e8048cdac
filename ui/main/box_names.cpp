/*
 * Turns device paths, taken as bytes in the local 8-bit encoding, into text for the window,
 * passing each through ShownText.
 */
#include "ui/main/box_names.h"

#include "support/shown_text.h"
#include "ui/support/shown_texts.h"
#include "usb/backend.h"

namespace qx740 {

QString BoxShortName(const std::string& path) {
  const std::string tail = DeviceDisplayName(path);
  return ShownText(QString::fromLocal8Bit(tail.data(), static_cast<qsizetype>(tail.size())));
}

QString OtherBoxQuestion(const std::string& lastPath, const std::string& foundPath) {
  const QString last = BoxShortName(lastPath);
  const QString found = BoxShortName(foundPath);
  // One arg call fills all four markers together, so a percent sign and digit inside a path are
  // not taken for a marker.
  return Shown(Msg::kOtherBoxQuestion)
      .arg(last, ShownText(QString::fromLocal8Bit(lastPath.c_str())), found,
           ShownText(QString::fromLocal8Bit(foundPath.c_str())));
}

}  // namespace qx740
