#include "ui/support/shown_texts.h"

namespace qx740 {

QString Shown(Msg id) {
  const std::string_view text = English(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace qx740
