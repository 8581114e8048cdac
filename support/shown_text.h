#pragma once
// The rule of shown_bytes.h for texts held as QString.

#include <QString>
#include <QStringView>

#include "support/shown_bytes.h"

namespace qx740 {

// The text with every character that IsUnsafeToShow replaced by '?' (line
// breaks as `breaks` says).
QString ShownText(QStringView text, LineBreaks breaks = LineBreaks::kReplace);

}  // namespace qx740
